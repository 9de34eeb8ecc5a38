/*
 * Draws decoded NV12 frames (equirectangular, dual-lens, GoPro Max or flat) into a picture of a
 * fixed size and hands it to the registrar, to a caller as BGRA, or to an encoder as NV12. A
 * render makes sure of the device, programs and textures, uploads its frames into two input slots,
 * draws, reads the result into readbackPixels_ and copies it to pixels_ once it is accepted. On a
 * software rasteriser the CPU can fill readbackPixels_ instead. textureLock_ guards all this
 * state: public methods take it, and those ending in Locked expect it held, with the context
 * current where they call GL.
 */
#include "native_preview/preview_texture.h"

#include <EGL/egl.h>
#include <GLES3/gl31.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "channels/texture_registrar.h"
#include "compositor/compute_program.h"
#include "compositor/spherical_cpu_draw.h"
#include "gpu/egl_device.h"
#include "gpu/gpu_result.h"
#include "media/video_source_reader.h"
#include "native_preview/dual_fisheye_direct_shader_source.h"
#include "native_preview/dual_fisheye_map_shader_source.h"
#include "native_preview/dual_fisheye_nv12_shader_source.h"
#include "native_preview/dual_fisheye_rays_shader_source.h"
#include "native_preview/dual_fisheye_shader_source.h"
#include "native_preview/dual_lens_map.h"
#include "native_preview/dual_lens_tiles.h"
#include "native_preview/equirect_view_shader_source.h"
#include "native_preview/flat_letterbox_shader_source.h"
#include "native_preview/gopro_max_eac_shader_source.h"
#include "native_preview/green_corrupt_readback.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/nearest_texture.h"
#include "native_preview/flat_cpu_scale.h"
#include "native_preview/preview_cpu_remap.h"
#include "native_preview/projection_common_shader_source.h"
#include "native_preview/rgba_to_nv12_shader_source.h"

namespace orvelle::runner {

namespace {

// Dispatch counts are worked out for groups of 16 x 16 invocations, so the compute shaders have to
// declare that local size. With a smaller one, part of the picture would stay unwritten.
constexpr int32_t kPreviewGroupSize = 16;

// Sides below 3, zero and negative ones among them, become 2; from 3 on they are kept. The sized
// constructor and MatchesSize both go through here, so a request for 0 x 0 matches the 2 x 2
// texture it made.
int32_t PreviewSide(int32_t requested) {
    return requested < 3 ? 2 : requested;
}

// The sides are widened before the product: 32768 x 32768 x 4 is 4294967296, which 32 bits cannot
// hold. A negative side would turn into a huge count, so callers pass sides that went through
// PreviewSide.
size_t PreviewByteCount(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

// The zero fill makes the colours black, and the loop then sets every fourth byte, from index 3,
// to make the pixels opaque.
std::vector<uint8_t> OpaqueBlackPixels(int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(PreviewByteCount(width, height), 0);
    for (size_t i = 3; i < pixels.size(); i += 4) {
        pixels[i] = 255;
    }
    return pixels;
}

GLuint CreateRgba8Texture(int32_t width, int32_t height) {
    return CreateNearestTexture(GL_RGBA8, width, height);
}

// The name is set back to 0 because the rest of the class reads 0 as not made: a second delete
// does nothing, and the next ensure call makes the texture again. The texture's context has to be
// current.
void DeleteTextureName(GLuint& texture) {
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

// The first piece of every pass: the version line, and for a pass drawn as fragments the
// definitions that leave out the compute stage's parts of the shared text.
constexpr const char* kComputeVersion = "#version 310 es\n";
// Both stages of a tile pass are compiled from the same shared text, so PROJECTION_FLAT becomes
// `flat in` here and `flat out` in the vertex version, letting one declaration serve as the output
// of the one and the input of the other.
constexpr const char* kFragmentVersion = "#version 310 es\n#define PROJECTION_FRAGMENT 1\n#define PROJECTION_FLAT flat in\n";
constexpr const char* kTileVertexVersion = "#version 310 es\n#define PROJECTION_TILE_VERTEX 1\n#define PROJECTION_FLAT flat out\n";

// Compiles and links one compute pass from its text pieces; 0 when either step fails.
GLuint BuildProjectionPass(std::initializer_list<const char*> pieces) {
    const ComputeProgramBuild build = BuildComputeProgram(pieces);
    // Only a compile failure is logged here. A program that compiled but did not link comes back
    // as 0 without a line.
    if (!build.compiled) {
        NativePreviewLog("projection shader compile failed: " + build.compileLog);
    }
    return build.program;
}

// The dual-lens view drawn as the fragments of its tiles (dual_fisheye_direct.comp) for the tiles of
// both lenses (0), of the front lens alone (1) or of the back lens alone (2), from interpolated
// coordinates or not; 0 when a stage does not compile or the program does not link.
GLuint BuildDualTilePass(int tileLenses, bool interpolated) {
    // The lens choice and the interpolation are written into the shader text as constants, so one
    // source gives several programs with no test of a uniform per pixel. `piece` has to live until
    // both stages are compiled, since `lenses` only points into it.
    const std::string piece = "const int kTileLenses = " + std::to_string(tileLenses) +
                              ";\nconst bool kInterpolatedLens = " + (interpolated ? "true" : "false") + ";\n";
    const char* lenses = piece.c_str();
    std::string log;
    const GLuint vertex =
        CompileShaderStage(GL_VERTEX_SHADER, {kTileVertexVersion, kProjectionCommonShaderSource, kDualFisheyeRaysShaderSource,
                                          lenses, kDualFisheyeDirectShaderSource}, log);
    // The fragment stage is not tried once the vertex stage has failed, so `log` then holds the
    // vertex stage's message.
    const GLuint fragment =
        vertex == 0 ? 0
                    : CompileShaderStage(GL_FRAGMENT_SHADER,
                                         {kFragmentVersion, kProjectionCommonShaderSource, kDualFisheyeRaysShaderSource,
                                          lenses, kDualFisheyeDirectShaderSource},
                                         log);
    if (fragment == 0) {
        // A vertex shader without a partner never reaches the link step, so it is deleted here.
        if (vertex != 0) {
            glDeleteShader(vertex);
        }
        NativePreviewLog("projection shader compile failed: " + log);
        return 0;
    }
    return LinkShaderStages({vertex, fragment});
}

// Two triangles a tile, in clip coordinates of an output of `width` x `height`; with `scales` (four
// a tile, at its corners as DualLensTiles lists them) each corner followed by its scale.
std::vector<float> TileTriangles(const std::vector<uint32_t>& tiles, int32_t width, int32_t height,
                                 const std::vector<float>* scales) {
    std::vector<float> corners;
    // Six corners a tile, of two floats each (12) or three with the scale (18).
    corners.reserve(tiles.size() * (scales != nullptr ? 18 : 12));
    const int32_t side = DualLensTiles::kTileSide;
    // Maps pixel edges to clip space: with a width of 960, x = 0 gives -1, 480 gives 0 and 960
    // gives 1. Row 0 lands at the bottom, as GL counts rows.
    const auto clipX = [width](int32_t x) { return 2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f; };
    const auto clipY = [height](int32_t y) { return 2.0f * static_cast<float>(y) / static_cast<float>(height) - 1.0f; };
    for (size_t i = 0; i < tiles.size(); ++i) {
        const uint32_t tile = tiles[i];
        // A tile is its column in the low 16 bits and its row in the high 16: 0x00020003 is column
        // 3, row 2, and starts at pixel (3 x side, 2 x side).
        const auto x0 = static_cast<int32_t>(tile & 0xffffu) * side;
        const auto y0 = static_cast<int32_t>(tile >> 16) * side;
        const float left = clipX(x0);
        // A tile that reaches over the right or top edge is cut to the picture, here and for
        // `top`.
        const float right = clipX(std::min(x0 + side, width));
        const float bottom = clipY(y0);
        const float top = clipY(std::min(y0 + side, height));
        // (x0, y0), (x1, y0), (x1, y1); (x0, y0), (x1, y1), (x0, y1): the diagonal from (x0, y0)
        // to (x1, y1) is the one the tiles' error bound assumes.
        const float xs[6] = {left, right, right, left, right, left};
        const float ys[6] = {bottom, bottom, top, bottom, top, top};
        // A tile's scales are stored row by row: 0 is (x0, y0), 1 is (x1, y0), 2 is (x0, y1) and 3
        // is (x1, y1). The third vertex is (x1, y1) and so takes scale 3, and the last one is (x0,
        // y1) and takes scale 2. This order must follow xs and ys.
        const int scaleCorners[6] = {0, 1, 3, 0, 3, 2};
        for (int corner = 0; corner < 6; ++corner) {
            corners.push_back(xs[corner]);
            corners.push_back(ys[corner]);
            if (scales != nullptr) {
                corners.push_back((*scales)[i * 4 + static_cast<size_t>(scaleCorners[corner])]);
            }
        }
    }
    return corners;
}

}  // namespace

// The GL objects of the texture's context; 0 where not made.
struct PreviewTexture::GlState {
    // Indexed by Pass and filled by EnsurePassLocked when a pass is first needed.
    std::array<GLuint, static_cast<size_t>(Pass::count)> programs{};
    GLuint uniformBuffer = 0;
    // The view basis of the uniforms of each dispatch (ViewBasisOf).
    GLuint basisBuffer = 0;
    // The tile list of a tiled dispatch (dual_lens_tiles.h).
    GLuint tileBuffer = 0;
    GLuint sampler = 0;
    // The preview projections draw into workTexture and swap the two names once the picture is
    // accepted, so outputTexture keeps the last good one. The flat pass and RenderGpuToBgra draw
    // into outputTexture directly.
    GLuint outputTexture = 0;
    GLuint workTexture = 0;
    // Read-backs and clears go through this framebuffer, attached to the texture at hand.
    GLuint framebuffer = 0;
    // NV12 for the encoder: four luma bytes, or two U, V pairs, a texel.
    GLuint nv12Luma = 0;
    GLuint nv12Chroma = 0;
    // The dual-lens view's tables, rebuilt when the view, the calibration or a size changes: one
    // entry a pixel, and one a chroma sample for the NV12 render.
    DualLensMap lensMap;
    // Both tables are kept under the same key, made from the uniforms before chromaGrid is set, so
    // lensMap serves the RGBA render and the luma plane alike.
    DualLensMap chromaLensMap;
    // The last view drawn into RGBA without a table: a view asked for again gets its table, one
    // that changes at every draw (a drag) never pays for building one.
    std::optional<DualLensMapKey> drawnWithoutTable;
};

// Clearing to black makes the device and the output textures at once. The sized constructor leaves
// both to the first call that needs them.
PreviewTexture::PreviewTexture(GpuAdapter adapter) : adapter_(std::move(adapter)), useGpuSurface_(false) {
    const std::lock_guard lock(textureLock_);
    ClearToBlackLocked();
}

PreviewTexture::PreviewTexture(GpuAdapter adapter, int32_t width, int32_t height, bool useGpuSurface)
    : adapter_(std::move(adapter)), useGpuSurface_(useGpuSurface) {
    const std::lock_guard lock(textureLock_);
    width_ = PreviewSide(width);
    height_ = PreviewSide(height);
    // A picture too large for any device is never allocated; the texture simply has no device.
    if (width_ <= kMaxSide && height_ <= kMaxSide) {
        // Zeros, so alpha is 0 as well: the picture is transparent until a render or ClearToBlack
        // replaces it.
        pixels_.assign(PreviewByteCount(width_, height_), 0);
    }
}

// GL names can be deleted only with their context current. When the device was never made there is
// nothing to delete, and when its context cannot be made current the deletion is skipped.
PreviewTexture::~PreviewTexture() {
    const std::lock_guard lock(textureLock_);
    if (device_ == nullptr || gl_ == nullptr) {
        return;
    }
    const gpu::EglCurrentScope current(*device_);
    if (current.result() == 0) {
        DeleteGlObjectsLocked();
    }
}

// Expects the lock held and the context current. The input textures belong to the object and not
// to GlState, so they go before the test of gl_. Resetting gl_ last means no deleted name can be
// found through it afterwards.
void PreviewTexture::DeleteGlObjectsLocked() {
    for (GpuFrame& input : inputTextures_) {
        if (!input.empty()) {
            input.DeleteTextures();
        }
    }
    inputPictures_ = {};
    if (gl_ == nullptr) {
        return;
    }
    gl_->lensMap.DeleteTextures();
    gl_->chromaLensMap.DeleteTextures();
    DeleteTextureName(gl_->nv12Luma);
    DeleteTextureName(gl_->nv12Chroma);
    DeleteTextureName(gl_->workTexture);
    DeleteTextureName(gl_->outputTexture);
    if (gl_->framebuffer != 0) {
        glDeleteFramebuffers(1, &gl_->framebuffer);
    }
    if (gl_->sampler != 0) {
        glDeleteSamplers(1, &gl_->sampler);
    }
    for (const GLuint buffer : {gl_->uniformBuffer, gl_->basisBuffer, gl_->tileBuffer}) {
        if (buffer != 0) {
            glDeleteBuffers(1, &buffer);
        }
    }
    for (GLuint program : gl_->programs) {
        if (program != 0) {
            glDeleteProgram(program);
        }
    }
    gl_.reset();
}

bool PreviewTexture::EnsureDevice() {
    const std::lock_guard lock(textureLock_);
    return EnsureDeviceLocked();
}

// Cheap to call before any work: a device once made is kept, and a failed attempt is repeated at
// the next call. GlState is made along with the device, which is why callers use gl_ without a
// test after a true. A side over kMaxSide is refused before any device is made.
bool PreviewTexture::EnsureDeviceLocked() {
    if (device_ != nullptr) {
        return true;
    }
    if (width_ > kMaxSide || height_ > kMaxSide) {
        return false;
    }
    int32_t code = 0;
    device_ = CreateGpuDevice(adapter_, code);
    if (device_ != nullptr && gl_ == nullptr) {
        gl_ = std::make_unique<GlState>();
    }
    return device_ != nullptr;
}

std::shared_ptr<gpu::EglDevice> PreviewTexture::Device() {
    const std::lock_guard lock(textureLock_);
    return device_;
}

// Only the registrar's address is kept, so it has to outlive its use by this texture. In
// pixel-buffer mode the current pixels_ are published at once, so the new id has a picture before
// the first render; in GPU-surface mode the first picture comes with PresentSurfaceLocked.
int64_t PreviewTexture::RegisterWith(channels::TextureRegistrar& registrar) {
    const std::lock_guard lock(textureLock_);
    registrar_ = &registrar;
    textureId_ = registrar.registerTexture();
    if (!useGpuSurface_) {
        const std::shared_ptr<channels::TexturePixelBuffer> first =
            registrar.acquireBuffer(textureId_, width_, height_);
        if (first != nullptr && first->rgba.size() == pixels_.size()) {
            std::memcpy(first->rgba.data(), pixels_.data(), pixels_.size());
        }
        if (first != nullptr) {
            registrar.publish(textureId_, first);
        }
    }
    return textureId_;
}

int64_t PreviewTexture::textureId() {
    const std::lock_guard lock(textureLock_);
    return textureId_;
}

// Publishes pixels_ after a render, for pixel-buffer textures only; a GPU-surface texture
// publishes in PresentSurfaceLocked. Nothing happens before RegisterWith.
void PreviewTexture::MarkFrameAvailable() {
    std::shared_ptr<channels::TexturePixelBuffer> buffer;
    channels::TextureRegistrar* registrar = nullptr;
    int64_t textureId = -1;
    {
        const std::lock_guard lock(textureLock_);
        if (useGpuSurface_ || registrar_ == nullptr) {
            return;
        }
        buffer = registrar_->acquireBuffer(textureId_, width_, height_);
        // The copy below takes its length from pixels_, so a buffer of another size is left
        // unpublished.
        if (buffer == nullptr || buffer->rgba.size() != pixels_.size()) {
            return;
        }
        std::memcpy(buffer->rgba.data(), pixels_.data(), pixels_.size());
        registrar = registrar_;
        textureId = textureId_;
    }
    // Published after the lock is released, from the pointer and id copied under it. The buffer
    // has its own copy of the pixels by now, so a render may replace pixels_ meanwhile.
    registrar->publish(textureId, buffer);
}

// The returned pointer leads into enginePixels_, a copy of its own, so renders that replace
// pixels_ do not disturb the reader. It holds until the next call, which writes that copy again.
// The size asked for is ignored; the texture answers with its own.
PixelBufferDescriptor PreviewTexture::CopyPixelBuffer(size_t, size_t) {
    const std::lock_guard lock(textureLock_);
    enginePixels_ = pixels_;
    if (enginePixels_.empty()) {
        return {};
    }
    return {enginePixels_.data(), static_cast<size_t>(width_), static_cast<size_t>(height_)};
}

// Once registered the picture comes from the registrar, before that from the present buffer
// presentIndex_ points at. There is no descriptor for a pixel-buffer texture, nor while no picture
// has been presented.
std::optional<SurfaceDescriptor> PreviewTexture::ObtainSurfaceDescriptor(size_t, size_t) {
    const std::lock_guard lock(textureLock_);
    if (!useGpuSurface_) {
        return std::nullopt;
    }
    SurfaceDescriptor descriptor;
    if (registrar_ != nullptr) {
        descriptor.pixels = registrar_->newestFrame(textureId_);
    } else {
        descriptor.pixels = presentTextures_[static_cast<size_t>(presentIndex_)];
    }
    if (descriptor.pixels == nullptr) {
        return std::nullopt;
    }
    descriptor.width = descriptor.visibleWidth = width_;
    descriptor.height = descriptor.visibleHeight = height_;
    return descriptor;
}

// Compiles the pass on first use and makes the buffers and the sampler that the passes share.
// `program` is a reference into the array, so a success is kept, and a failure leaves 0 and is
// tried again next time.
bool PreviewTexture::EnsurePassLocked(Pass pass) {
    GLuint& program = gl_->programs[static_cast<size_t>(pass)];
    if (program == 0) {
        const char* common = kProjectionCommonShaderSource;
        switch (pass) {
            case Pass::equirect: {
                program = BuildProjectionPass({kComputeVersion, common, kEquirectViewShaderSource});
                break;
            }
            case Pass::flat: {
                program = BuildProjectionPass({kComputeVersion, common, kFlatLetterboxShaderSource});
                break;
            }
            case Pass::goProMax: {
                program = BuildProjectionPass({kComputeVersion, common, kGoproMaxEacShaderSource});
                break;
            }
            case Pass::dualFisheye: {
                program = BuildProjectionPass(
                    {kComputeVersion, common, kDualFisheyeRaysShaderSource, kDualFisheyeShaderSource});
                break;
            }
            case Pass::dualFisheyeMap: {
                program = BuildProjectionPass(
                    {kComputeVersion, common, kDualFisheyeRaysShaderSource, kDualFisheyeMapShaderSource});
                break;
            }
            case Pass::dualFisheyeDirect:
            case Pass::dualFisheyeFrontTiles:
            case Pass::dualFisheyeBackTiles:
            case Pass::dualFisheyeFrontInterpolated:
            case Pass::dualFisheyeBackInterpolated: {
                // The arguments follow from the pass: dualFisheyeDirect gives (0, false),
                // dualFisheyeFrontTiles (1, false) and dualFisheyeBackInterpolated (2, true).
                const bool front = pass == Pass::dualFisheyeFrontTiles || pass == Pass::dualFisheyeFrontInterpolated;
                program = BuildDualTilePass(pass == Pass::dualFisheyeDirect ? 0 : front ? 1 : 2,
                                            pass == Pass::dualFisheyeFrontInterpolated ||
                                                pass == Pass::dualFisheyeBackInterpolated);
                break;
            }
            case Pass::nv12: {
                // This source is compiled alone, without the version and common pieces, so it has
                // to bring its own version line.
                program = BuildProjectionPass({kRgbaToNv12ShaderSource});
                break;
            }
            case Pass::dualFisheyeNv12: {
                program = BuildProjectionPass({kComputeVersion, common, kDualFisheyeNv12ShaderSource});
                break;
            }
            case Pass::count:
                break;
        }
        if (program == 0) {
            return false;
        }
    }
    if (gl_->uniformBuffer == 0) {
        glGenBuffers(1, &gl_->uniformBuffer);
        glBindBuffer(GL_UNIFORM_BUFFER, gl_->uniformBuffer);
        // The storage is set once at the size of the struct. Later writes use glBufferSubData,
        // which cannot enlarge it.
        glBufferData(GL_UNIFORM_BUFFER, sizeof(Uniforms), nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
    }
    if (gl_->basisBuffer == 0) {
        glGenBuffers(1, &gl_->basisBuffer);
        glBindBuffer(GL_UNIFORM_BUFFER, gl_->basisBuffer);
        glBufferData(GL_UNIFORM_BUFFER, sizeof(ViewBasis), nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
    }
    if (gl_->sampler == 0) {
        gl_->sampler = CreateLinearClampSampler();
    }
    return gpu::TakeGlResult() == 0 && gl_->uniformBuffer != 0 && gl_->basisBuffer != 0 && gl_->sampler != 0;
}

// The locked, public-facing form: lock, device, current context, then the compile. The named
// Ensure methods below call it to have a program ready before the first render.
bool PreviewTexture::EnsurePass(Pass pass) {
    const std::lock_guard lock(textureLock_);
    if (!EnsureDeviceLocked()) {
        return false;
    }
    const gpu::EglCurrentScope current(*device_);
    return current.result() == 0 && EnsurePassLocked(pass);
}

bool PreviewTexture::EnsureEquirectShader() {
    return EnsurePass(Pass::equirect);
}

bool PreviewTexture::EnsureFlatShader() {
    return EnsurePass(Pass::flat);
}

bool PreviewTexture::EnsureGoProMaxShader() {
    return EnsurePass(Pass::goProMax);
}

// These are the programs RenderDualLocked draws with. The one that builds the lens table is not
// among them; EnsureDualMapLocked compiles it when a table is first built. The chain stops at the
// first failure.
bool PreviewTexture::EnsureDualFisheyeShader() {
    return EnsurePass(Pass::dualFisheye) && EnsurePass(Pass::dualFisheyeDirect) &&
           EnsurePass(Pass::dualFisheyeFrontTiles) && EnsurePass(Pass::dualFisheyeBackTiles) &&
           EnsurePass(Pass::dualFisheyeFrontInterpolated) && EnsurePass(Pass::dualFisheyeBackInterpolated);
}

bool PreviewTexture::EnsureOutputTextures() {
    const std::lock_guard lock(textureLock_);
    if (!EnsureDeviceLocked()) {
        return false;
    }
    const gpu::EglCurrentScope current(*device_);
    return current.result() == 0 && EnsureOutputTexturesLocked();
}

// All or nothing: unless both textures and the framebuffer exist, both textures are made anew, so
// the two always share one size and can be swapped.
bool PreviewTexture::EnsureOutputTexturesLocked() {
    if (gl_->outputTexture != 0 && gl_->workTexture != 0 && gl_->framebuffer != 0) {
        return true;
    }
    DeleteTextureName(gl_->outputTexture);
    DeleteTextureName(gl_->workTexture);
    // The result is dropped on purpose, so that an error left by earlier calls is not taken for a
    // failure of the allocations below.
    gpu::TakeGlResult();
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    // kMaxSide is the class's own limit; the context at hand may allow less.
    if (width_ > maxSide || height_ > maxSide) {
        return false;
    }
    gl_->outputTexture = CreateRgba8Texture(width_, height_);
    gl_->workTexture = CreateRgba8Texture(width_, height_);
    if (gl_->framebuffer == 0) {
        glGenFramebuffers(1, &gl_->framebuffer);
    }
    if (gpu::TakeGlResult() != 0 || gl_->outputTexture == 0 || gl_->workTexture == 0 || gl_->framebuffer == 0) {
        // One texture without the other is of no use, so both go and the next call starts from
        // nothing. The framebuffer name is kept for it.
        DeleteTextureName(gl_->outputTexture);
        DeleteTextureName(gl_->workTexture);
        return false;
    }
    return true;
}

bool PreviewTexture::CopyGpuFrameToShaderTexture(const LensGpuFrame& frame, int slot) {
    const std::lock_guard lock(textureLock_);
    if (!EnsureDeviceLocked()) {
        return false;
    }
    const gpu::EglCurrentScope current(*device_);
    return current.result() == 0 && CopyFrameLocked(frame, slot);
}

bool PreviewTexture::UsableFrameLocked(const LensGpuFrame& frame) {
    // An empty frame or one without a visible size is refused without a log line; only a frame
    // whose format or planes do not fit is logged.
    if (frame.empty() || frame.frameWidth <= 0 || frame.frameHeight <= 0) {
        return false;
    }
    const Nv12Picture& picture = *frame.texture;
    // The upload takes the planes at the size the picture states, so both must hold exactly that
    // many bytes: 1920 x 1080 needs 2073600 of luma and 1036800 of chroma. A shorter plane would
    // be read past its end.
    const bool planesMatch =
        picture.width == frame.textureWidth && picture.height == frame.textureHeight &&
        picture.luma.size() == static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) &&
        picture.chroma.size() ==
            static_cast<size_t>(picture.chromaWidth()) * 2 * static_cast<size_t>(picture.chromaHeight());
    if (frame.textureFormat != kLensFrameFormatNv12 || frame.textureWidth <= 0 || frame.textureHeight <= 0 ||
        !planesMatch) {
        NativePreviewLog("CopyGpuFrameToShaderTexture rejected source format=" + std::to_string(frame.textureFormat) +
                         " size=" + std::to_string(frame.textureWidth) + "x" + std::to_string(frame.textureHeight) +
                         " subresource=" + std::to_string(frame.subresource));
        return false;
    }
    return true;
}

// Puts a frame's picture into input slot 0 or 1 and reuses what the slot has: the same picture
// costs nothing, another of the same size only an upload, and a new size new textures as well.
bool PreviewTexture::CopyFrameLocked(const LensGpuFrame& frame, int slot) {
    if (slot < 0 || slot > 1 || !UsableFrameLocked(frame)) {
        return false;
    }
    const Nv12Picture& picture = *frame.texture;
    const auto index = static_cast<size_t>(slot);
    GpuFrame& input = inputTextures_[index];
    // Pictures are compared by address. The slot keeps its own reference, so the address cannot
    // pass to a new picture while it is remembered here. A paused frame redrawn under a moving
    // view is therefore uploaded once.
    if (!input.empty() && inputPictures_[index] == frame.texture) {
        return true;
    }
    if (input.empty() || input.width != picture.width || input.height != picture.height) {
        if (!input.empty()) {
            input.DeleteTextures();
        }
        // Forgotten before the new textures are made, so a failed creation does not leave the slot
        // naming a picture it no longer holds.
        inputPictures_[index].reset();
        gpu::TakeGlResult();
        input = GpuFrame::Create(picture.width, picture.height);
        if (input.empty()) {
            NativePreviewLog("CopyGpuFrameToShaderTexture CreateTexture2D failed " +
                             HResultText(gpu::kGpuResultOutOfMemory) + " size=" + std::to_string(picture.width) + "x" +
                             std::to_string(picture.height));
            return false;
        }
    }
    input.Upload(picture);
    // Noted only after the upload, since this entry is what lets the next call skip it.
    inputPictures_[index] = frame.texture;
    return true;
}

bool PreviewTexture::DispatchLocked(Pass pass, const Uniforms& uniforms, uint32_t target, int slotCount,
                                    int32_t gridWidth, int32_t gridHeight) {
    BindPassLocked(pass, uniforms, slotCount);
    glBindImageTexture(0, target, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    // A grid of 0 means one invocation for each output pixel. The group count is rounded up: 1080
    // rows need (1080 + 15) / 16 = 68 groups, which cover 1088, and image writes beyond the edge
    // have no effect.
    const int32_t columns = gridWidth > 0 ? gridWidth : width_;
    const int32_t rows = gridHeight > 0 ? gridHeight : height_;
    glDispatchCompute(static_cast<GLuint>((columns + kPreviewGroupSize - 1) / kPreviewGroupSize),
                      static_cast<GLuint>((rows + kPreviewGroupSize - 1) / kPreviewGroupSize), 1);
    return FinishDispatchLocked();
}

bool PreviewTexture::DrawTilesLocked(Pass pass, const Uniforms& uniforms, uint32_t target, int slotCount,
                                     const std::vector<uint32_t>& tiles, const std::vector<float>* scales) {
    // An empty list counts as success, so the caller can chain its lists with && and a view that
    // lacks one kind of tile still draws.
    if (tiles.empty()) {
        return true;
    }
    const std::vector<float> corners = TileTriangles(tiles, width_, height_, scales);
    // Floats a vertex: x and y, then the scale if there is one. It has to agree with what
    // TileTriangles wrote.
    const GLsizei stride = scales != nullptr ? 3 : 2;
    if (gl_->tileBuffer == 0) {
        glGenBuffers(1, &gl_->tileBuffer);
    }
    glBindBuffer(GL_ARRAY_BUFFER, gl_->tileBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(float)), corners.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride * static_cast<GLsizei>(sizeof(float)), nullptr);
    if (scales != nullptr) {
        glEnableVertexAttribArray(1);
        // The scale follows the two position floats, hence the offset of two floats. The attribute
        // is enabled only when the buffer has scales; otherwise it would read positions as scales.
        glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, stride * static_cast<GLsizei>(sizeof(float)),
                              reinterpret_cast<const void*>(2 * sizeof(float)));
    }
    BindPassLocked(pass, uniforms, slotCount);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_->framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // Every covered pixel is written once, as it is: nothing of the context's state in between.
    PrepareOpaqueDraw(width_, height_);
    // Dividing by the stride gives vertices: ten tiles are 120 floats at stride 2, or 180 at
    // stride 3, and 60 vertices either way.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(corners.size() / static_cast<size_t>(stride)));
    // The framebuffer is shared by clears, draws and read-backs, so the target is taken off it and
    // the bindings go back to 0 before the next user. Disabling attribute 1 does no harm when it
    // was never enabled.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    UnbindTextureUnits(4);
    glUseProgram(0);
    return gpu::TakeGlResult() == 0;
}

// Sets up what compute and tile passes have in common: the uniforms at binding 0, the view basis
// worked out from them at binding 1, the program and the four input units. The frames must already
// be in their slots, and EnsurePassLocked must have succeeded for the pass.
void PreviewTexture::BindPassLocked(Pass pass, const Uniforms& uniforms, int slotCount) {
    const ViewBasis basis = ViewBasisOf(uniforms);
    glBindBuffer(GL_UNIFORM_BUFFER, gl_->uniformBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
    glBindBuffer(GL_UNIFORM_BUFFER, gl_->basisBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof basis, &basis);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glUseProgram(gl_->programs[static_cast<size_t>(pass)]);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, gl_->uniformBuffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, gl_->basisBuffer);
    // Units 0, 1: luma and chroma of slot 0; units 2, 3: of slot 1, or slot 0's again.
    const GpuFrame& first = inputTextures_[0];
    // With one slot in use its textures are bound a second time, so units 2 and 3 never offer a
    // picture left from an earlier render.
    const GpuFrame& second = slotCount > 1 ? inputTextures_[1] : inputTextures_[0];
    const GLuint units[4] = {first.luma, first.chroma, second.luma, second.chroma};
    for (GLuint unit = 0; unit < 4; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, units[unit]);
        // A bound sampler object takes precedence over the texture's own filter and wrap settings.
        glBindSampler(unit, gl_->sampler);
    }
}

bool PreviewTexture::FinishDispatchLocked() {
    // Image writes are not ordered against later commands by themselves. The bits cover what may
    // come next: another dispatch on the same image, sampling a freshly built lens table, the
    // read-back through the framebuffer, and an update of the texture. Without them a read-back
    // could return the picture before this one.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT |
                    GL_TEXTURE_UPDATE_BARRIER_BIT);
    UnbindTextureUnits(4);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    glUseProgram(0);
    return gpu::TakeGlResult() == 0;
}

// Reads the output into readbackPixels_ and leaves pixels_ as it is. A caller can then test it
// with IsGreenCorruptReadback and accept it with PublishReadback; no render may come between,
// since renders write the same buffer.
bool PreviewTexture::ReadBackOutput() {
    const std::lock_guard lock(textureLock_);
    if (device_ == nullptr || gl_ == nullptr || gl_->outputTexture == 0) {
        return false;
    }
    const gpu::EglCurrentScope current(*device_);
    return current.result() == 0 && ReadBackLocked(gl_->outputTexture);
}

bool PreviewTexture::ReadBackLocked(uint32_t source) {
    if (source == 0 || gl_->framebuffer == 0) {
        return false;
    }
    // The fill value reaches only bytes added by a growing resize, and glReadPixels then writes
    // over the whole buffer.
    readbackPixels_.resize(PreviewByteCount(width_, height_), 255);
    gpu::TakeGlResult();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Waits for the GPU to finish drawing `source`. Rows arrive in GL's order, the lowest first.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, readbackPixels_.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (const int32_t code = gpu::TakeGlResult(); code != 0) {
        NativePreviewLog("ReadBackOutput Map failed " + HResultText(code));
        return false;
    }
    return true;
}

// Accepts the last read-back as the current picture without testing it. Readers of pixels_ see it
// from now on, but the registrar gets it only from MarkFrameAvailable.
void PreviewTexture::PublishReadback() {
    const std::lock_guard lock(textureLock_);
    pixels_ = readbackPixels_;
}

// GPU-surface presentation: the next present buffer (the registrar's, once registered) gets the
// picture with one read-back, and is presented.
bool PreviewTexture::PresentSurfaceLocked(uint32_t source) {
    if (!ReadBackLocked(source)) {
        return false;
    }
    // Turned only after the read-back has succeeded, so a failed one leaves the presented picture
    // in place. It also advances when a registrar supplies the buffers, although the two local
    // ones are then not used.
    presentIndex_ = (presentIndex_ + 1) % 2;
    if (registrar_ != nullptr) {
        const std::shared_ptr<channels::TexturePixelBuffer> buffer =
            registrar_->acquireBuffer(textureId_, width_, height_);
        // The copy needs equal sizes; a missing or differing buffer means this picture is not
        // presented.
        if (buffer == nullptr || buffer->rgba.size() != readbackPixels_.size()) {
            return false;
        }
        std::memcpy(buffer->rgba.data(), readbackPixels_.data(), readbackPixels_.size());
        return registrar_->publish(textureId_, buffer);
    }
    // Without a registrar two buffers take turns, so the one handed out last by
    // ObtainSurfaceDescriptor is not the one being written. Each is made on its first turn.
    std::shared_ptr<channels::TexturePixelBuffer>& present = presentTextures_[static_cast<size_t>(presentIndex_)];
    if (present == nullptr) {
        present = std::make_shared<channels::TexturePixelBuffer>();
        present->width = width_;
        present->height = height_;
    }
    present->rgba = readbackPixels_;
    return true;
}

// After a projection pass into the work texture: present it, or read it back, test it and publish.
bool PreviewTexture::PublishProjectionLocked(const char* rejectionLine) {
    // A GPU-surface texture is presented without the corruption test. The swap comes first because
    // outputTexture is what gets read back and presented.
    if (useGpuSurface_) {
        std::swap(gl_->workTexture, gl_->outputTexture);
        return PresentSurfaceLocked(gl_->outputTexture);
    }
    if (!ReadBackLocked(gl_->workTexture)) {
        return false;
    }
    // A rejected picture stays in the work texture: outputTexture and pixels_ keep the last good
    // one. greenRejected_ lets the caller tell a rejection from a render that failed.
    if (IsGreenCorruptLocked()) {
        greenRejected_ = true;
        NativePreviewLog(rejectionLine);
        return false;
    }
    // The work texture becomes the output: the same as copying it over, without the copy.
    std::swap(gl_->workTexture, gl_->outputTexture);
    pixels_ = readbackPixels_;
    return true;
}

// Allows the CPU path for pixel-buffer textures only, because that path fills pixels_ and never a
// present buffer. It takes effect only on a software rasteriser.
void PreviewTexture::DrawHeldViewsOnCpu() {
    const std::lock_guard lock(textureLock_);
    drawHeldViewsOnCpu_ = !useGpuSurface_;
}

const SphericalCpuRemap* PreviewTexture::HeldViewRemapLocked(CpuRemapProjection projection, const Uniforms& uniforms,
                                                             const LensGpuFrame& front, const LensGpuFrame& back) {
    // Any of these sends the caller on to GL. The device may be made inside
    // SoftwareRasteriserLocked, and the frame must be usable before its picture is read for the
    // key.
    if (!drawHeldViewsOnCpu_ || !SoftwareRasteriserLocked() || !UsableFrameLocked(front)) {
        return nullptr;
    }
    if (!cpuRemap_) {
        cpuRemap_ = std::make_unique<PreviewCpuRemap>(CpuRemapThreads());
    }
    const Nv12Picture& first = *front.texture;
    // Without a back frame the front picture's size stands in for the back's, just as the GL path
    // binds the front picture twice.
    const Nv12Picture& second = !back.empty() ? *back.texture : first;
    // For counts the renders a view has held, so it is to be called once a render: a second call
    // would make a view seen once look held.
    return cpuRemap_->For(projection, {uniforms, first.width, first.height, second.width, second.height});
}

bool PreviewTexture::PublishCpuRemapLocked(const SphericalCpuRemap& remap, const LensGpuFrame& front,
                                           const LensGpuFrame& back, const char* rejectionLine) {
    // Rendered into readbackPixels_, the buffer a GL read-back fills, so the test and the copy to
    // pixels_ are the same as on GL.
    remap.RenderRgba(*front.texture, !back.empty() ? back.texture.get() : nullptr, readbackPixels_,
                     cpuRemap_->threads());
    if (IsGreenCorruptLocked()) {
        greenRejected_ = true;
        NativePreviewLog(rejectionLine);
        return false;
    }
    pixels_ = readbackPixels_;
    // Only pixels_ has this picture; outputTexture keeps what GL drew last. The flag tells a
    // caller which path drew.
    drewOnCpu_ = true;
    return true;
}

bool PreviewTexture::RenderEquirectGpu(const LensGpuFrame& frame, const PreviewViewport& viewport) {
    const std::lock_guard lock(textureLock_);
    // Both flags are cleared first, so after a failed render they do not speak of an earlier one.
    greenRejected_ = false;
    drewOnCpu_ = false;
    if (frame.empty() || !EnsureDeviceLocked()) {
        return false;
    }
    Uniforms uniforms = ViewportUniforms(viewport, width_, height_);
    // The visible size comes from the frame, not from its texture, which may be larger than the
    // part to be shown.
    uniforms.sourceVisibleWidth = static_cast<float>(frame.frameWidth);
    uniforms.sourceVisibleHeight = static_cast<float>(frame.frameHeight);
    // Tried before the context is made current, since a picture drawn from a kept table needs no
    // program, texture or upload.
    if (const SphericalCpuRemap* remap = HeldViewRemapLocked(CpuRemapProjection::equirect, uniforms, frame, {})) {
        return PublishCpuRemapLocked(*remap, frame, {}, "RenderEquirectGpu rejected green-corrupt readback");
    }
    const gpu::EglCurrentScope current(*device_);
    if (current.result() != 0 || !EnsurePassLocked(Pass::equirect) || !EnsureOutputTexturesLocked() ||
        !CopyFrameLocked(frame, 0)) {
        return false;
    }
    return DispatchLocked(Pass::equirect, uniforms, gl_->workTexture, 1) &&
           PublishProjectionLocked("RenderEquirectGpu rejected green-corrupt readback");
}

bool PreviewTexture::RenderGoProMaxEacGpu(const LensGpuFrame& topFrame, const LensGpuFrame& bottomFrame,
                                          const PreviewViewport& viewport) {
    const std::lock_guard lock(textureLock_);
    greenRejected_ = false;
    // Both halves are needed, unlike a dual-lens view, which can do without its back lens. The top
    // goes to slot 0 and the bottom to slot 1.
    if (topFrame.empty() || bottomFrame.empty() || !EnsureDeviceLocked()) {
        return false;
    }
    const gpu::EglCurrentScope current(*device_);
    if (current.result() != 0 || !EnsurePassLocked(Pass::goProMax) || !EnsureOutputTexturesLocked() ||
        !CopyFrameLocked(topFrame, 0) || !CopyFrameLocked(bottomFrame, 1)) {
        return false;
    }
    Uniforms uniforms = ViewportUniforms(viewport, width_, height_);
    uniforms.hasBack = 1.0f;
    // One visible size goes to the shader, taken from the top frame, so the bottom frame has to
    // share it.
    uniforms.sourceVisibleWidth = static_cast<float>(topFrame.frameWidth);
    uniforms.sourceVisibleHeight = static_cast<float>(topFrame.frameHeight);
    return DispatchLocked(Pass::goProMax, uniforms, gl_->workTexture, 2) &&
           PublishProjectionLocked("RenderGoProMaxEacGpu rejected green-corrupt readback");
}

// The uniforms of a dual-lens render with the back lens bound when usable; `slotCount` the slots
// bound. Without a usable back frame the front lens is bound twice and drawn alone.
Uniforms PreviewTexture::DualUniformsLocked(const LensGpuFrame& backFrame, const PreviewViewport& viewport,
                                            const LensCalibration& calibration, int& slotCount) {
    // Whether the back lens takes part is decided by the upload itself: if it fails, the
    // calibration is applied for the front alone and slotCount stays at 1, so uniforms and
    // bindings agree.
    const bool hasBack = !backFrame.empty() && CopyFrameLocked(backFrame, 1);
    Uniforms uniforms = ViewportUniforms(viewport, width_, height_);
    ApplyLensCalibration(uniforms, calibration, hasBack);
    slotCount = hasBack ? 2 : 1;
    return uniforms;
}

bool PreviewTexture::EnsureDualMapLocked(DualLensMap& map, const Uniforms& uniforms, int slotCount, bool chromaGrid,
                                         uint32_t target) {
    const GpuFrame& back = inputTextures_[slotCount > 1 ? 1 : 0];
    // The sizes are those of the uploaded textures, so the frames must be in their slots before
    // this call. RenderDualLocked makes an equal key from the pictures and can therefore ask for a
    // table before uploading.
    const DualLensMapKey key{uniforms, inputTextures_[0].width, inputTextures_[0].height, back.width, back.height};
    if (map.Holds(key)) {
        return true;
    }
    // Half the size rounded up, so an odd side keeps its last sample: 1919 columns give 960.
    const int32_t columns = chromaGrid ? (width_ + 1) / 2 : width_;
    const int32_t rows = chromaGrid ? (height_ + 1) / 2 : height_;
    if (!EnsurePassLocked(Pass::dualFisheyeMap) || !map.EnsureSize(columns, rows)) {
        return false;
    }
    Uniforms grid = uniforms;
    grid.chromaGrid = chromaGrid ? 1.0f : 0.0f;
    map.BindForBuild();
    // `target` is passed on because DispatchLocked binds one at each dispatch. The callers draw
    // over it right after, with the table built here.
    const bool built = DispatchLocked(Pass::dualFisheyeMap, grid, target, slotCount, columns, rows);
    map.Unbind();
    if (!built) {
        // A failed build may have written part of the table, so the map must stop answering for
        // the view it held before.
        map.Forget();
        return false;
    }
    map.Built(key);
    return true;
}

bool PreviewTexture::RenderDualLocked(const LensGpuFrame& frontFrame, const LensGpuFrame& backFrame,
                                      const PreviewViewport& viewport, const LensCalibration& calibration,
                                      uint32_t target, bool interpolatedTiles) {
    if (!UsableFrameLocked(frontFrame)) {
        return false;
    }
    const Nv12Picture& front = *frontFrame.texture;
    const bool backUsable = !backFrame.empty() && UsableFrameLocked(backFrame);
    // The view with the back lens bound or not, the lenses' sizes their pictures' (uploaded or not).
    const auto keyOf = [&](bool hasBack) {
        Uniforms uniforms = ViewportUniforms(viewport, width_, height_);
        ApplyLensCalibration(uniforms, calibration, hasBack);
        return DualLensMapKey{uniforms, front.width, front.height, hasBack ? backFrame.texture->width : front.width,
                              hasBack ? backFrame.texture->height : front.height};
    };
    // Made from picture sizes without touching GL, so the choice between tiles and table comes
    // before any upload.
    DualLensMapKey key = keyOf(backUsable);
    // A view's first draw looks its lenses up as it samples them, each tile only the lenses it
    // needs; its second builds its table.
    if (!gl_->lensMap.Holds(key) && gl_->drawnWithoutTable != key) {
        const auto tilesOf = [](const DualLensMapKey& view) {
            return DualLensTilesOf(view.uniforms, view.frontWidth, view.frontHeight, view.backWidth, view.backHeight);
        };
        DualLensTiles tiles = tilesOf(key);
        // A lens's picture is uploaded only when a tile samples it: a view one lens alone covers
        // leaves the other's out (its slot keeps what it held, which no tile reads), and a later
        // draw that needs it uploads it then. A back picture that cannot be bound is left out, as
        // when unusable.
        const auto samples = [&tiles](bool back) {
            return !tiles.blended.empty() || (back ? !tiles.backOnly.empty() || !tiles.backInterpolated.empty()
                                                   : !tiles.frontOnly.empty() || !tiles.frontInterpolated.empty());
        };
        if (backUsable && samples(true) && !CopyFrameLocked(backFrame, 1)) {
            // Key and tiles are made anew together: the old lists could still name tiles of the
            // back lens, which now has no picture to sample.
            key = keyOf(false);
            tiles = tilesOf(key);
        }
        if (samples(false) && !CopyFrameLocked(frontFrame, 0)) {
            return false;
        }
        const int slotCount = key.uniforms.hasBack > 0.5f ? 2 : 1;
        // Remembered after a possible change of key, so it names the view really being drawn.
        gl_->drawnWithoutTable = key;
        const Uniforms& uniforms = key.uniforms;
        // The programs are made ready before the first list is drawn, so a compile failure does
        // not leave a half-drawn target. Nothing clears the target, so the five lists together
        // have to cover the picture. With interpolatedTiles false the interpolated lists go
        // through the plain tile programs and without scales: the scales and the interpolated
        // programs belong together.
        return EnsurePassLocked(Pass::dualFisheyeDirect) && EnsurePassLocked(Pass::dualFisheyeFrontTiles) &&
               EnsurePassLocked(Pass::dualFisheyeBackTiles) && EnsurePassLocked(Pass::dualFisheyeFrontInterpolated) &&
               EnsurePassLocked(Pass::dualFisheyeBackInterpolated) &&
               DrawTilesLocked(interpolatedTiles ? Pass::dualFisheyeFrontInterpolated : Pass::dualFisheyeFrontTiles,
                               uniforms, target, slotCount, tiles.frontInterpolated,
                               interpolatedTiles ? &tiles.frontCornerScales : nullptr) &&
               DrawTilesLocked(interpolatedTiles ? Pass::dualFisheyeBackInterpolated : Pass::dualFisheyeBackTiles,
                               uniforms, target, slotCount, tiles.backInterpolated,
                               interpolatedTiles ? &tiles.backCornerScales : nullptr) &&
               DrawTilesLocked(Pass::dualFisheyeFrontTiles, uniforms, target, slotCount, tiles.frontOnly) &&
               DrawTilesLocked(Pass::dualFisheyeBackTiles, uniforms, target, slotCount, tiles.backOnly) &&
               DrawTilesLocked(Pass::dualFisheyeDirect, uniforms, target, slotCount, tiles.blended);
    }
    // The table path samples with whatever the table says, so the front picture is always
    // uploaded, and the back one in DualUniformsLocked when usable.
    if (!CopyFrameLocked(frontFrame, 0)) {
        return false;
    }
    // The table now stands for this view, and the memory of a tile draw starts over. Draw A twice,
    // then B once: B used tiles. Going back to A finds its table and clears the memory, so the
    // next B is drawn from tiles again instead of replacing A's table.
    gl_->drawnWithoutTable.reset();
    int slotCount = 1;
    const Uniforms uniforms =
        DualUniformsLocked(backUsable ? backFrame : LensGpuFrame{}, viewport, calibration, slotCount);
    DualLensMap& map = gl_->lensMap;
    if (!EnsureDualMapLocked(map, uniforms, slotCount, false, target)) {
        return false;
    }
    map.BindForRender();
    const bool rendered = DispatchLocked(Pass::dualFisheye, uniforms, target, slotCount);
    map.Unbind();
    return rendered;
}

bool PreviewTexture::RenderGpu(const LensGpuFrame& frontFrame, const LensGpuFrame& backFrame,
                               const PreviewViewport& viewport, const LensCalibration& calibration) {
    const std::lock_guard lock(textureLock_);
    greenRejected_ = false;
    drewOnCpu_ = false;
    if (frontFrame.empty() || !EnsureDeviceLocked()) {
        return false;
    }
    if (drawHeldViewsOnCpu_) {
        // Drawn without the back lens when its frame is unusable, as on GL.
        const LensGpuFrame back = UsableFrameLocked(backFrame) ? backFrame : LensGpuFrame{};
        // Built in the same way as on GL, so a view has the same uniforms whichever path draws it.
        Uniforms uniforms = ViewportUniforms(viewport, width_, height_);
        ApplyLensCalibration(uniforms, calibration, !back.empty());
        if (const SphericalCpuRemap* remap =
                HeldViewRemapLocked(CpuRemapProjection::dualLens, uniforms, frontFrame, back)) {
            return PublishCpuRemapLocked(*remap, frontFrame, back,
                                         "RenderGpu rejected green-corrupt readback mode=dual");
        }
    }
    const gpu::EglCurrentScope current(*device_);
    // RenderDualLocked ensures its tile programs itself but counts on the caller for
    // Pass::dualFisheye, which its table path dispatches.
    if (current.result() != 0 || !EnsurePassLocked(Pass::dualFisheye) || !EnsureOutputTexturesLocked() ||
        !RenderDualLocked(frontFrame, backFrame, viewport, calibration, gl_->workTexture, true)) {
        return false;
    }
    // The dual-lens preview is always read back and tested, whatever the presentation.
    if (!ReadBackLocked(gl_->workTexture)) {
        return false;
    }
    if (IsGreenCorruptLocked()) {
        greenRejected_ = true;
        NativePreviewLog("RenderGpu rejected green-corrupt readback mode=dual");
        return false;
    }
    // Swapped only after the test, so a rejected picture never becomes the output.
    std::swap(gl_->workTexture, gl_->outputTexture);
    pixels_ = readbackPixels_;
    return true;
}

// Renders for a caller that wants the bytes, not the preview: pixels_ and the rejection flag stay
// as they are, but outputTexture and readbackPixels_ are overwritten. The tiles are drawn without
// interpolation here.
bool PreviewTexture::RenderGpuToBgra(const LensGpuFrame& frontFrame, const LensGpuFrame& backFrame,
                                     const PreviewViewport& viewport, const LensCalibration& calibration,
                                     std::vector<uint8_t>& out) {
    const std::lock_guard lock(textureLock_);
    if (frontFrame.empty() || !EnsureDeviceLocked()) {
        return false;
    }
    const gpu::EglCurrentScope current(*device_);
    if (current.result() != 0 || !EnsurePassLocked(Pass::dualFisheye) || !EnsureOutputTexturesLocked() ||
        !RenderDualLocked(frontFrame, backFrame, viewport, calibration, gl_->outputTexture, false) ||
        !ReadBackLocked(gl_->outputTexture)) {
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(width_) * 4;
    out.resize(readbackPixels_.size());
    for (size_t row = 0; row < static_cast<size_t>(height_); ++row) {
        // The rows are turned over: with a height of 1080, output row 0 comes from row 1079 of the
        // read-back. Red and blue change places and alpha is set to 255 whatever was drawn.
        const uint8_t* from = readbackPixels_.data() + (static_cast<size_t>(height_) - 1 - row) * rowBytes;
        uint8_t* to = out.data() + row * rowBytes;
        for (size_t x = 0; x < rowBytes; x += 4) {
            to[x] = from[x + 2];
            to[x + 1] = from[x + 1];
            to[x + 2] = from[x];
            to[x + 3] = 255;
        }
    }
    return true;
}

bool PreviewTexture::RenderFlatGpu(const LensGpuFrame& frame) {
    const std::lock_guard lock(textureLock_);
    drewOnCpu_ = false;
    if (frame.empty() || !EnsureDeviceLocked()) {
        return false;
    }
    if (drawHeldViewsOnCpu_ && SoftwareRasteriserLocked() && UsableFrameLocked(frame)) {
        // A flat frame has no view to hold: every frame is scaled by the CPU.
        if (!flatScaler_) {
            flatScaler_ = std::make_unique<FlatCpuScaler>();
        }
        // Scaled straight into readbackPixels_, so the test and the copy to pixels_ below work as
        // after a GL read-back.
        if (!flatScaler_->Draw(*frame.texture, frame.frameWidth, frame.frameHeight, width_, height_, readbackPixels_)) {
            return false;
        }
        if (IsGreenCorruptLocked()) {
            NativePreviewLog("RenderFlatGpu rejected green-corrupt readback");
            return false;
        }
        pixels_ = readbackPixels_;
        drewOnCpu_ = true;
        return true;
    }
    const gpu::EglCurrentScope current(*device_);
    // Each flat frame is uploaded afresh, even a frame drawn before.
    inputPictures_[0].reset();
    if (current.result() != 0 || !EnsurePassLocked(Pass::flat) || !EnsureOutputTexturesLocked() ||
        !CopyFrameLocked(frame, 0)) {
        return false;
    }
    // No viewport goes in: the flat pass gets the two sizes and leaves the other uniforms at their
    // defaults.
    Uniforms uniforms;
    uniforms.outputWidth = static_cast<float>(width_);
    uniforms.outputHeight = static_cast<float>(height_);
    uniforms.sourceVisibleWidth = static_cast<float>(frame.frameWidth);
    uniforms.sourceVisibleHeight = static_cast<float>(frame.frameHeight);
    // Drawn directly into outputTexture, so a rejected frame has already replaced the last picture
    // there; pixels_ still has the last good one.
    if (!DispatchLocked(Pass::flat, uniforms, gl_->outputTexture, 1)) {
        return false;
    }
    if (useGpuSurface_) {
        return PresentSurfaceLocked(gl_->outputTexture);
    }
    if (!ReadBackLocked(gl_->outputTexture)) {
        return false;
    }
    if (IsGreenCorruptLocked()) {
        NativePreviewLog("RenderFlatGpu rejected green-corrupt readback");
        return false;
    }
    pixels_ = readbackPixels_;
    return true;
}

bool PreviewTexture::RenderCpuFrame(const CpuFrame& frame) {
    // A texture too large for any device has no picture to draw into, and allocating one the
    // size it claims (up to 2^31 a side) would end the process.
    if (width_ > kMaxSide || height_ > kMaxSide) {
        return false;
    }
    // Starts as opaque white. That stays where the frame has no bytes to give, and alpha is never
    // written again.
    std::vector<uint8_t> picture(PreviewByteCount(width_, height_), 255);
    if (frame.width > 0 && frame.height > 0 && frame.stride > 0) {
        const auto frameWidth = static_cast<int64_t>(frame.width);
        const auto frameHeight = static_cast<int64_t>(frame.height);
        for (int64_t y = 0; y < height_; ++y) {
            // Nearest sample in 64-bit arithmetic: a frame of 4 columns drawn 8 wide takes column
            // 4 * 5 / 8 = 2 for x = 5. The product of two large sides would overflow 32 bits.
            const int64_t row = std::min(frameHeight * y / height_, frameHeight - 1);
            for (int64_t x = 0; x < width_; ++x) {
                const int64_t column = std::min(frameWidth * x / width_, frameWidth - 1);
                const auto offset =
                    static_cast<size_t>(row) * static_cast<size_t>(frame.stride) + static_cast<size_t>(column) * 4;
                // A buffer shorter than its stride and height promise is not read past its end;
                // those pixels stay white. Only three bytes are needed, as the source's fourth is
                // ignored.
                if (offset + 2 < frame.pixels.size()) {
                    uint8_t* to = picture.data() +
                                  (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
                    // The source is in BGR order and the picture in RGB, so the first and third
                    // bytes change places.
                    to[0] = frame.pixels[offset + 2];
                    to[1] = frame.pixels[offset + 1];
                    to[2] = frame.pixels[offset];
                }
            }
        }
    }
    pixels_ = std::move(picture);
    return true;
}

// Copies the current picture with red and blue exchanged and alpha forced to 255. The row order is
// kept, unlike in RenderGpuToBgra.
bool PreviewTexture::CopyPixelsAsBgra(std::vector<uint8_t>& out) {
    const std::lock_guard lock(textureLock_);
    if (pixels_.empty()) {
        return false;
    }
    out.resize(pixels_.size());
    for (size_t i = 0; i + 3 < pixels_.size(); i += 4) {
        out[i] = pixels_[i + 2];
        out[i + 1] = pixels_[i + 1];
        out[i + 2] = pixels_[i];
        out[i + 3] = 255;
    }
    return true;
}

void PreviewTexture::ClearToBlack() {
    const std::lock_guard lock(textureLock_);
    ClearToBlackLocked();
}

// Clears both forms of the picture: the GL output, when there is a device, and pixels_ even
// without one. Nothing is published here, so a registered pixel-buffer texture shows the black
// only after MarkFrameAvailable.
void PreviewTexture::ClearToBlackLocked() {
    if (EnsureDeviceLocked()) {
        const gpu::EglCurrentScope current(*device_);
        if (current.result() == 0 && EnsureOutputTexturesLocked()) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_->framebuffer);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl_->outputTexture, 0);
            const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            glClearBufferfv(GL_COLOR, 0, black);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glFinish();
            if (useGpuSurface_ && registrar_ == nullptr) {
                for (auto& present : presentTextures_) {
                    // New buffers rather than cleared ones: a descriptor handed out earlier keeps
                    // the picture it refers to.
                    present = std::make_shared<channels::TexturePixelBuffer>();
                    present->width = width_;
                    present->height = height_;
                    present->rgba = OpaqueBlackPixels(width_, height_);
                }
                presentIndex_ = 0;
            }
        }
    }
    // The same limit as in the constructor, so that no buffer is allocated for sides no device
    // could draw.
    if (width_ <= kMaxSide && height_ <= kMaxSide) {
        pixels_ = OpaqueBlackPixels(width_, height_);
    }
}

// Frees what depends on the source, the uploaded pictures and the NV12 targets. Programs, lens
// tables, the output and pixels_ stay, so the last picture can still be shown, and the next render
// only has to make its inputs again.
void PreviewTexture::ReleaseInputResources() {
    const std::lock_guard lock(textureLock_);
    greenRejected_ = false;
    if (device_ == nullptr || gl_ == nullptr) {
        return;
    }
    const gpu::EglCurrentScope current(*device_);
    if (current.result() != 0) {
        return;
    }
    for (GpuFrame& input : inputTextures_) {
        if (!input.empty()) {
            input.DeleteTextures();
        }
    }
    inputPictures_ = {};
    // ConvertOutputToNv12 and RenderDualToNv12 make these again through EnsureNv12Converter.
    DeleteTextureName(gl_->nv12Luma);
    DeleteTextureName(gl_->nv12Chroma);
}

bool PreviewTexture::MatchesSize(int32_t width, int32_t height, bool useGpuSurface) {
    const std::lock_guard lock(textureLock_);
    // The request goes through PreviewSide first, as in the constructor; comparing it raw would
    // make a request for 1 x 1 never match its 2 x 2 texture.
    return PreviewSide(width) == width_ && PreviewSide(height) == height_ && useGpuSurface == useGpuSurface_;
}

bool PreviewTexture::EnsureNv12Converter() {
    const std::lock_guard lock(textureLock_);
    if (!EnsureDeviceLocked()) {
        return false;
    }
    const gpu::EglCurrentScope current(*device_);
    if (current.result() != 0 || !EnsurePassLocked(Pass::nv12) || !EnsureOutputTexturesLocked()) {
        return false;
    }
    if (gl_->nv12Luma == 0) {
        // A texel carries four bytes, so the row is a quarter of the width, rounded up: 1918
        // pixels need 480 texels, whose last two bytes are spare. A chroma texel has two U, V
        // pairs and so also spans four pixels, over half the rows.
        gl_->nv12Luma = CreateRgba8Texture((width_ + 3) / 4, height_);
        gl_->nv12Chroma = CreateRgba8Texture((width_ + 3) / 4, (height_ + 1) / 2);
    }
    return gpu::TakeGlResult() == 0 && gl_->nv12Luma != 0 && gl_->nv12Chroma != 0;
}

bool PreviewTexture::ConvertOutputToNv12(Nv12Picture& out) {
    // Called before the lock is taken, because it takes the lock itself. The targets may be
    // released in between, so nv12Luma is tested again below.
    if (!EnsureNv12Converter()) {
        return false;
    }
    const std::lock_guard lock(textureLock_);
    const gpu::EglCurrentScope current(*device_);
    if (current.result() != 0 || gl_->nv12Luma == 0) {
        return false;
    }
    Uniforms uniforms;
    uniforms.outputWidth = static_cast<float>(width_);
    uniforms.outputHeight = static_cast<float>(height_);
    glBindBuffer(GL_UNIFORM_BUFFER, gl_->uniformBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // Bound by hand instead of through BindPassLocked, since the input is the drawn output and not
    // the lens pictures. What gets converted is whatever outputTexture holds.
    glUseProgram(gl_->programs[static_cast<size_t>(Pass::nv12)]);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, gl_->uniformBuffer);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl_->outputTexture);
    glBindImageTexture(0, gl_->nv12Luma, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    glBindImageTexture(1, gl_->nv12Chroma, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    // One invocation stands for a block of 4 x 2 pixels, which is two luma texels and one chroma
    // texel. At 1920 x 1080 that is 480 x 540 blocks, in 30 x 34 groups.
    const int32_t blocksX = (width_ + 3) / 4;
    const int32_t blocksY = (height_ + 1) / 2;
    glDispatchCompute(static_cast<GLuint>((blocksX + kPreviewGroupSize - 1) / kPreviewGroupSize),
                      static_cast<GLuint>((blocksY + kPreviewGroupSize - 1) / kPreviewGroupSize), 1);
    // The next reader is glReadPixels through the framebuffer, which is what the first bit covers.
    glMemoryBarrier(GL_FRAMEBUFFER_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    glUseProgram(0);
    return ReadBackNv12Locked(out);
}

// The NV12 images as the encoder's planes: rows of whole texels come back, each cut to the
// picture's bytes.
bool PreviewTexture::ReadBackNv12Locked(Nv12Picture& out) {
    const int32_t blocksX = (width_ + 3) / 4;
    const int32_t blocksY = (height_ + 1) / 2;
    out.width = width_;
    out.height = height_;
    out.luma.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    out.chroma.resize(static_cast<size_t>(out.chromaWidth()) * 2 * static_cast<size_t>(out.chromaHeight()));
    const auto texelRow = static_cast<size_t>(blocksX) * 4;
    // Sized for the luma rows and used again for chroma, which has the same row length and no more
    // rows.
    std::vector<uint8_t> rows(texelRow * static_cast<size_t>(height_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl_->nv12Luma, 0);
    glReadPixels(0, 0, blocksX, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    for (size_t y = 0; y < static_cast<size_t>(height_); ++y) {
        // Cuts off the spare bytes of the last texel: at a width of 1918, rows of 1920 bytes come
        // back and 1918 are kept.
        std::memcpy(out.luma.data() + y * static_cast<size_t>(width_), rows.data() + y * texelRow,
                    static_cast<size_t>(width_));
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl_->nv12Chroma, 0);
    glReadPixels(0, 0, blocksX, blocksY, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // A row of U, V pairs: two bytes for each chroma column.
    const auto chromaRow = static_cast<size_t>(out.chromaWidth()) * 2;
    for (size_t y = 0; y < static_cast<size_t>(blocksY); ++y) {
        std::memcpy(out.chroma.data() + y * chromaRow, rows.data() + y * texelRow, chromaRow);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return gpu::TakeGlResult() == 0;
}

// Draws the view straight into the NV12 targets without an RGBA picture in between, and leaves the
// result there; ReadBackNv12 fetches it afterwards.
bool PreviewTexture::RenderDualToNv12(const LensGpuFrame& frontFrame, const LensGpuFrame& backFrame,
                                      const PreviewViewport& viewport, const LensCalibration& calibration) {
    if (frontFrame.empty() || !EnsureNv12Converter()) {
        return false;
    }
    const std::lock_guard lock(textureLock_);
    const gpu::EglCurrentScope current(*device_);
    if (current.result() != 0 || gl_->nv12Luma == 0 || !EnsurePassLocked(Pass::dualFisheyeNv12) ||
        !CopyFrameLocked(frontFrame, 0)) {
        return false;
    }
    int slotCount = 1;
    // The uniforms are shared by both planes; only chromaGrid differs, and it is set on a copy so
    // that the tables' key is the same for both.
    const Uniforms uniforms = DualUniformsLocked(backFrame, viewport, calibration, slotCount);
    const int32_t blocksX = (width_ + 3) / 4;
    // Each plane from its own table: the pixels' for luma, the chroma samples' for chroma.
    for (const bool chroma : {false, true}) {
        DualLensMap& map = chroma ? gl_->chromaLensMap : gl_->lensMap;
        const GLuint target = chroma ? gl_->nv12Chroma : gl_->nv12Luma;
        if (!EnsureDualMapLocked(map, uniforms, slotCount, chroma, target)) {
            return false;
        }
        Uniforms plane = uniforms;
        plane.chromaGrid = chroma ? 1.0f : 0.0f;
        map.BindForRender();
        // The grid is counted in target texels: a quarter of the width, and all rows for luma or
        // half of them for chroma.
        const bool rendered = DispatchLocked(Pass::dualFisheyeNv12, plane, target, slotCount, blocksX,
                                             chroma ? (height_ + 1) / 2 : height_);
        map.Unbind();
        if (!rendered) {
            return false;
        }
    }
    return true;
}

// Fetches what RenderDualToNv12 drew last, and so has to follow it. It fails when the targets were
// never made or have been released.
bool PreviewTexture::ReadBackNv12(Nv12Picture& out) {
    const std::lock_guard lock(textureLock_);
    if (device_ == nullptr || gl_ == nullptr || gl_->nv12Luma == 0) {
        return false;
    }
    const gpu::EglCurrentScope current(*device_);
    return current.result() == 0 && ReadBackNv12Locked(out);
}

bool PreviewTexture::SoftwareRasteriser() {
    const std::lock_guard lock(textureLock_);
    return SoftwareRasteriserLocked();
}

// The answer is kept once it is known, since the device does not change after it is made. A
// missing device or context is reported as false without being kept, so a later call asks again.
bool PreviewTexture::SoftwareRasteriserLocked() {
    if (softwareRasteriser_.has_value()) {
        return *softwareRasteriser_;
    }
    if (!EnsureDeviceLocked()) {
        return false;
    }
    const gpu::EglCurrentScope current(*device_);
    if (current.result() != 0) {
        return false;
    }
    softwareRasteriser_ = CurrentContextIsSoftwareRasteriser();
    return *softwareRasteriser_;
}

bool PreviewTexture::IsGreenCorruptReadback() {
    const std::lock_guard lock(textureLock_);
    return IsGreenCorruptLocked();
}

// Tests the last read-back, not the published pixels_, because the test decides whether to
// publish. A GPU-surface texture is never reported as corrupt.
bool PreviewTexture::IsGreenCorruptLocked() {
    if (useGpuSurface_) {
        return false;
    }
    return IsGreenCorruptPixels(readbackPixels_, width_, height_);
}

bool PreviewTexture::drewOnCpu() {
    const std::lock_guard lock(textureLock_);
    return drewOnCpu_;
}

bool PreviewTexture::greenRejected() {
    const std::lock_guard lock(textureLock_);
    return greenRejected_;
}

int32_t PreviewTexture::presentIndex() {
    const std::lock_guard lock(textureLock_);
    return presentIndex_;
}

// Returns a copy made under the lock, so the caller can read it while renders go on.
std::vector<uint8_t> PreviewTexture::CopyPixels() {
    const std::lock_guard lock(textureLock_);
    return pixels_;
}

}  // namespace orvelle::runner
