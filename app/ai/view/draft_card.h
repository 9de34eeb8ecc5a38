#pragma once

#include <QFrame>
#include <QVariantAnimation>

#include <functional>

#include "ai/model/ai_text_design.h"

class QLabel;
class QPushButton;

namespace orvelle {

// How a draft card pictures its design: the composer supplies the (animated) text preview, which
// the AI area does not draw itself.
struct DraftPreviewHooks {
    std::function<QWidget*(const TextOverlayData::Ptr& data, QWidget* parent)> make;
    std::function<void(QWidget* preview, const TextOverlayData::Ptr& data)> update;
};

// What a card shows besides its draft.
struct DraftCardState {
    QString text;
    bool refiningCard = false;
    bool previewing = false;
    bool hasVideo = false;
    bool saved = false;
    bool saving = false;
};

// One design of a conversation: its preview (116 px high) with the given text, its art direction
// (up to four lines) and three equal stadium buttons Preview / Stop, Refine and Save / Saved. The
// refining card has a thicker cyan frame and a wand mark and no usable Refine button; the frame
// eases between the two looks over 180 ms.
class DraftCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int kPreviewHeight = 116;
    static constexpr int kButtonMinHeight = 38;
    static constexpr int kFrameAnimationMs = 180;

    DraftCard(const AiTextDraft& draft, const DraftCardState& state, DraftPreviewHooks preview,
              std::function<void()> onRefine, std::function<void()> onPreview, std::function<void()> onSave,
              QWidget* parent = nullptr);

    void show(const AiTextDraft& draft, const DraftCardState& state);
    QPushButton* previewButton() const { return preview_; }
    QPushButton* refineButton() const { return refine_; }
    QPushButton* saveButton() const { return save_; }
    QWidget* previewWidget() const { return picture_; }
    // How far the frame shows the refining look, 0 to 1 (between them while easing).
    double frameAmount() const { return frame_; }
    const QVariantAnimation& frameAnimation() const { return frameEase_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setRefining(bool refining);

    DraftPreviewHooks hooks_;
    QWidget* picture_;
    QLabel* wand_;
    QLabel* artDirection_;
    QPushButton* preview_;
    QPushButton* refine_;
    QPushButton* save_;
    bool refining_ = false;
    double frame_ = 0;
    QVariantAnimation frameEase_;
};

}  // namespace orvelle
