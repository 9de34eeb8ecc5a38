#include "main/menu_channel.h"

#include <QMessageBox>
#include <QString>

#include "main/strict_utf8.h"

namespace orvelle::runner {

namespace {

// The text of `key` when the arguments are a map holding a text there; `fallback` otherwise.
// Invalid UTF-8 gives an empty text.
QString textArgument(const channels::EncodableValue& arguments, const char* key, const QString& fallback) {
    const channels::EncodableValue* value = arguments.find(key);
    const std::string* text = value ? value->getIf<std::string>() : nullptr;
    return text ? textFromStrictUtf8(*text) : fallback;
}

}  // namespace

MenuChannel::MenuChannel(channels::ChannelMessenger& messenger, QWidget* dialogOwner)
    : dialogOwner_(dialogOwner), channel_(messenger, channels::ChannelSide::native, channelName) {
    channel_.setMethodCallHandler(
        [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            handle(call, std::move(result));
        });
}

void MenuChannel::sendCheckForUpdates() {
    channel_.invokeMethod("checkForUpdates");
}

void MenuChannel::handle(const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
    if (call.method == "showNativeDialog") {
        showNativeDialog(call.arguments, std::move(result));
        return;
    }
    result->notImplemented();
}

// The box is window-modal and answered when it closes; the UI thread keeps running meanwhile, so
// posted work and further calls are handled as usual. A box still open when the window goes
// away is destroyed with it, and the unanswered call is dropped with the channel.
void MenuChannel::showNativeDialog(const channels::EncodableValue& arguments,
                                   std::unique_ptr<channels::MethodResult> result) {
    const QString caption = textArgument(arguments, "title", QStringLiteral("Orvelle"));
    const QString text = textArgument(arguments, "message", QString());

    auto* box = new QMessageBox(QMessageBox::Information, caption, text.isEmpty() ? QStringLiteral(" ") : text,
                                QMessageBox::Ok, dialogOwner_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    std::shared_ptr<channels::MethodResult> pending(std::move(result));
    QObject::connect(box, &QMessageBox::finished, box, [pending](int) { pending->success(); });
    box->open();
}

}  // namespace orvelle::runner
