#pragma once
// Descriptions from a model server the user runs on this computer: any server with an
// OpenAI-compatible chat-completions endpoint that takes images and JSON-schema output. Its
// address ("describeServerURLKey") and model ("describeModelKey", empty: the first the server
// lists) are settings. Only http or https to this computer counts (Runtime/LoopbackHosts.h: a
// loopback address, or "localhost" where it stands only for such addresses): pictures never leave
// the computer, and any other address counts as not set up.
//
// - Availability: the server is probed (GET /v1/models, 2 s) off the main thread when the last
//   answer is a second old or the settings changed; questions are answered from the last probe at
//   once. No address: not set up. No answer yet: still getting ready. A refusal, no answer or an
//   error: unavailable; 503: still getting ready. A server that refused an image for this model
//   is `visionUnsupported` until either setting changes.
// - One description: per requested output, file name first, one POST /v1/chat/completions with
//   the instructions as the system message, the prompt and the picture (a JPEG data URL) as the
//   user's content, temperature 0 and a JSON schema for the answer. Replies are untrusted: over
//   10 MiB, JSON of the wrong shape or an empty answer is a malformed response; an HTTP error is a
//   refusal, never retried; redirects are not followed; a refused connection is unavailable.
// - The provider's calls block their thread (a thread of the description calls' pool) and stop
//   when the job's cancel token is set.

#include "Pluff/Descriptions/DescribeAvailability.h"
#include "Pluff/Descriptions/LocalImageDescribeService.h"

#include <QSettings>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

inline constexpr const char* describeServerURLKey = "describeServerURLKey";
inline constexpr const char* describeModelKey = "describeModelKey";

// The address to connect to when the text names a server on this computer (http or https, no
// user name, a loopback host as loopbackURL() takes it); none for an empty text or any other
// address.
std::optional<QUrl> localModelServerURL(const QString& text);

// What the server said when it was last asked. Any thread.
class LocalModelServer {
public:
    // Reads the two settings; the program's reads its user defaults.
    explicit LocalModelServer(std::function<std::shared_ptr<QSettings>()> settings);
    // Waits for a probe still under way (at most its 2 s).
    ~LocalModelServer();
    static LocalModelServer& shared();

    // The state from the last probe; starts a new probe when none runs and the last is a second
    // old or the settings changed. Never waits.
    DescribeAvailabilityStatus status();
    // The address and model to ask now (the chosen model, else the first one listed).
    std::optional<QUrl> serverURL() const;
    QString model() const;
    // The server refused an image for the current settings.
    void noteImagesRefused();
    // While a server is set and has not answered its first probe yet, keeps `answered` to call on
    // the main thread when it does and answers true; otherwise false.
    bool whenAnswered(std::function<void()> answered);
    // How many probes were sent (tests).
    int probeCount() const;

private:
    struct Keys {
        QString server;
        QString model;
        bool operator==(const Keys&) const = default;
    };
    Keys keys() const;
    void probe(const QUrl& server, const Keys& keys);

    std::function<std::shared_ptr<QSettings>()> settings_;
    mutable std::mutex lock_;
    std::condition_variable probeEnded_;
    Keys probedKeys_;
    bool probing_ = false;
    bool answered_ = false;
    bool imagesRefused_ = false;
    DescribeAvailabilityStatus answer_ = DescribeAvailabilityStatus::modelNotReady;
    QString listedModel_;
    double probedAt_ = -1e9;
    int probes_ = 0;
    std::vector<std::function<void()>> awaiting_;
};

class LocalModelProvider final : public ImageAIProviding {
public:
    struct Options {
        QUrl server;
        QString model;
        std::function<DescribeAvailabilityStatus()> availability; // none: available
        std::function<std::string(const Image&)> recognizeText;   // none: no text block
        std::function<void()> imagesRefused;                      // told when the server refuses images
    };
    explicit LocalModelProvider(Options options);

    ImageDescriptionResult describe(const PreparedAIImage& image, const std::string& context, ImageAIOutputs outputs,
                                    const CancelToken& cancel) override;

    static QString filenameInstructions(bool transparency);
    static QString captionInstructions(bool transparency);
    // The base text, then the transparency sentence, the text found in the image and the page
    // context, each on lines of their own.
    static QString promptText(const QString& base, bool transparency, const std::string& recognized,
                              const std::string& context);

    static constexpr qint64 maximumReplyBytes = 10 * 1024 * 1024;
    static constexpr int recognizedTextLimit = 1000;

private:
    std::string ask(const QString& instructions, const QString& prompt, const QByteArray& imageURL,
                    const char* schemaName, const char* field, const char* guide, const CancelToken& cancel);
    Options options_;
};

// The client factory of the program: a provider for the current settings of `server`.
LocalImageDescribeService::ClientFactory localModelClientFactory(LocalModelServer& server);
// The words Tesseract finds in the picture, one line each, at most 1,000 characters.
std::string recognizedImageText(const Image& image);

} // namespace pluff
