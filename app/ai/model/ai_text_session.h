#pragma once

#include <QString>

namespace orvelle {

// What the text panel reads of the shared AI text session when it opens. Read once, without
// following its changes; the AI text state implements it.
class AiTextSession {
public:
    virtual ~AiTextSession() = default;

    // A generation of drafts is running.
    virtual bool isGenerating() const = 0;
    // A session id is present and at least one draft.
    virtual bool hasDrafts() const = 0;
    // The trimmed description last sent, or that of a resumed design; empty without a session.
    virtual QString brief() const = 0;
    // Reloads the saved designs and the credit balance; asynchronous, its outcome is stored in the
    // session (a refresh already running makes this do nothing).
    virtual void refresh() = 0;
};

}  // namespace orvelle
