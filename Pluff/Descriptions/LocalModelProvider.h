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
//   is `visionUnsupported` until either setting changes, a request takes an image, or a probe
//   finds the server changed (it lists other models, or answers again after it had stopped or
//   was loading its model).
// - One description: per requested output, file name first, one POST /v1/chat/completions with
//   the instructions as the system message, the prompt and the picture (a JPEG data URL) as the
//   user's content, temperature 0 and a JSON schema for the answer. Replies are untrusted: over
//   10 MiB, cut short on the way, JSON of the wrong shape or an empty answer is a malformed
//   response; an HTTP error is a refusal, never retried; redirects are not followed; a refused
//   connection is unavailable. Requests are transfers (Runtime/HttpTransfer.h); one that moves
//   nothing for 2 minutes, or runs 5 minutes in all, has timed out (the description's own
//   deadline comes first).
// - The provider's calls block their thread (a thread of the description calls' pool) and stop
//   when the job's cancel token is set.

#include "Pluff/Descriptions/DescribeAvailability.h"
#include "Pluff/Descriptions/LocalImageDescribeService.h"

#include <QSettings>
#include <QString>
#include <QStringList>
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
// address. Without a scheme ("127.0.0.1:8080") the text is an http address; a path ending in the
// interface's version ("…/v1") stands for the server's root, as the requests' paths carry it.
std::optional<QUrl> localModelServerURL(const QString& text);

// What the server said when it was last asked. Any thread.
class LocalModelServer {
public:
    using Uptime = std::function<double()>; // seconds on a monotonic clock
    // Reads the two settings; the program's reads its user defaults.
    explicit LocalModelServer(std::function<std::shared_ptr<QSettings>()> settings,
                              Uptime uptime = DescribeAvailabilityCache::systemUptime);
    // Stops a probe still under way and waits for it.
    ~LocalModelServer();
    static LocalModelServer& shared();

    // The state from the last probe; starts a new probe when none runs and the last is a second
    // old or the settings changed. Never waits.
    DescribeAvailabilityStatus status();
    // The address and model to ask now (the chosen model, else the first one listed).
    std::optional<QUrl> serverURL() const;
    QString model() const;
    // The server refused an image for the current settings, or took one.
    void noteImagesRefused();
    void noteImagesAccepted();
    // A request found no server: it counts as unavailable until a probe finds it again, and the
    // next question probes.
    void noteUnreachable();
    // Calls `changed` on the main thread after each probe, refusal of images or unanswered
    // request that shows another state than the one before (the first answer included).
    void observeAnswers(std::function<void()> changed);
    // While a server is set and has not answered its first probe yet, keeps `answered` to call on
    // the main thread when it does and answers true; otherwise false.
    bool whenAnswered(std::function<void()> answered);
    // How many probes were sent, and how many have ended (tests).
    int probeCount() const;
    int finishedProbeCount() const;
    // Drops the process's cached answer when this is the program's server.
    void forgetCachedAnswer();

private:
    struct Keys {
        QString server;
        QString model;
        bool operator==(const Keys&) const = default;
    };
    Keys keys() const;
    // Starts a probe on the probes' thread (under the lock, `probing_` set).
    void startProbe(const QUrl& server, const Keys& keys);
    void probe(const QUrl& server, const Keys& keys, const CancelToken& cancel);
    DescribeAvailabilityStatus shownState() const; // under the lock

    std::function<std::shared_ptr<QSettings>()> settings_;
    Uptime uptime_;
    mutable std::mutex lock_;
    std::condition_variable probeEnded_;
    Keys probedKeys_;
    bool probing_ = false;
    bool closing_ = false; // being destroyed: no probe starts
    CancelTokenPtr probeCancel_; // stops the probe under way
    bool answered_ = false;
    bool imagesRefused_ = false;
    QStringList refusedListing_;  // the models listed when images were refused
    bool awaySinceRefusal_ = false; // a probe found no server since then
    DescribeAvailabilityStatus answer_ = DescribeAvailabilityStatus::modelNotReady;
    QStringList listedModels_;
    double probedAt_ = -1e9;
    int probes_ = 0;
    int finishedProbes_ = 0;
    std::vector<std::function<void()>> awaiting_;
    std::vector<std::function<void()>> observers_;
};

class LocalModelProvider final : public ImageAIProviding {
public:
    struct Options {
        QUrl server;
        QString model;
        std::function<DescribeAvailabilityStatus()> availability; // none: available
        std::function<std::string(const Image&)> recognizeText;   // none: no text block
        std::function<void()> imagesRefused;                      // told when the server refuses images
        std::function<void()> imagesAccepted;                     // told when it answers a request
        std::function<void()> unreachable;                        // told when no server answers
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
// What the description service asks of `server`: its state (for the program's server through
// the process's availability cache), a wait for its first answer, and a call whenever the address
// or model setting changes through `defaults` or the server answers differently.
AISettings localModelAISettings(LocalModelServer& server, UserDefaults& defaults);
// The program's description service over `server` and the stored settings of `defaults`, with the
// live reactions on; the caller adds the listed items and how their changes are observed.
LocalImageDescribeService::Setup localModelDescribeSetup(LocalModelServer& server, UserDefaults& defaults);
// The words Tesseract finds in the picture, one line each, at most 1,000 characters.
std::string recognizedImageText(const Image& image);

} // namespace pluff
