/*
 * Asks a language model for the website copy of photo filters and packs, and for the alt text of
 * single images. Each request pairs a fixed system text with content blocks built from the
 * caller's data and a schema for the reply, and all three kinds go through sendOne to the client.
 * Results and failures arrive through the done callback. makeShowcaseDescriber is the way in from
 * a stored API key, and gives nothing without one.
 */
#include "Pluff/Showcase/ShowcaseCopywriter.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectRecipe.h"
#include "Pluff/MessagesAPI/APIKey.h"

namespace pluff {

namespace {

// Puts a line break before each line once there is text, so an empty entry between two others
// becomes a blank line: "a", "", "b" gives "a", an empty line and "b". An empty entry at the very
// start leaves no trace.
std::string joinedLines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += (text.empty() ? "" : "\n") + std::string(line);
    return text;
}

// One field of a reply schema. The description is an instruction the model reads, so length limits
// written there belong with those in the system texts.
JSONValue property(const char* type, const char* description) {
    return {{"type", type}, {"description", description}};
}

// The common last step of the requests. Reply picks the struct the answer is parsed into, so it
// has to match the schema passed beside it; the content goes out as a single user message.
template <class Reply>
void sendOne(const LookAssistantClient& client, const std::string& system, std::vector<JSONValue> content,
             const JSONValue& schema, CancelTokenPtr token, std::function<void(LookAssistantResult<Reply>)> done) {
    client.send<Reply>(system, {message("user", std::move(content))}, schema, showcaseCopyMaxTokens, std::move(token),
                       std::move(done));
}

} // namespace

// Strict on purpose of the caller's contract: a reply without "alt", or with one that isn't text,
// throws here instead of passing as empty alt text.
void from_json(const JSONValue& json, ShowcaseAltReply& reply) { reply.alt = json.at("alt").get<std::string>(); }

// Also the system text of altText, so a change to the style rules here changes the alt text
// written for single images too.
const std::string& ShowcaseDescriber::filterSystemText() {
    static const std::string text = joinedLines({
        "You write the short copy shown beside each photo filter on the website for Pluff, a desktop app for "
        "compressing and preparing images. You're given the filter's name, its pack, its recipe as JSON, and before "
        "and after pictures of photos it was applied to. Look at the pictures: describe what the filter does to them, "
        "not what the recipe says in technical terms.",
        "",
        "Style:",
        "- British English.",
        "- Plain and specific. Say what the look is and when you'd use it.",
        "- The description is 20 to 35 words.",
        "- No hype words such as stunning, magical, breathtaking, gorgeous, beautiful or perfect.",
        "- No camera or editing jargon, such as exposure values, gamma, curves, LUT or white point.",
        "- Don't name the photos' subjects in the tagline, description or bestFor: the filter works on any photo.",
    });
    return text;
}

const std::string& ShowcaseDescriber::packSystemText() {
    static const std::string text = joinedLines({
        "You write the short copy for a pack of photo filters on the website for Pluff, a desktop app for compressing "
        "and preparing images. You're given the pack's name, what its filters are called, what's been written about "
        "them, and a photo before and after some of them. Describe what the pack as a whole is like and when you'd "
        "reach for it.",
        "",
        "Style:",
        "- British English.",
        "- Plain and specific.",
        "- The tagline is at most 6 words. The description is 40 to 70 words.",
        "- No hype words such as stunning, magical, breathtaking, gorgeous, beautiful or perfect.",
        "- No camera or editing jargon, such as exposure values, gamma, curves, LUT or white point.",
        "- Don't name the photo's subject: the filters work on any photo.",
    });
    return text;
}

// The field names must match what ShowcaseCopy is read from. The "alt" field speaks of the first
// photo, which ties it to the order of the samples in filterContent. Built once, on first use.
const JSONValue& ShowcaseDescriber::filterSchema() {
    static const JSONValue schema = [] {
        // Built apart from the others because an array also needs the type of its items.
        JSONValue bestFor = property("array", "2 to 4 short tags for the photos it suits, e.g. \"portraits\".");
        bestFor["items"] = {{"type", "string"}};
        return objectSchema({
            {"tagline", property("string", "At most 6 words.")},
            {"description", property("string", "20 to 35 words: the look and when to use it.")},
            {"bestFor", bestFor},
            {"alt", property("string", "Alt text for the after image of the first photo: what it shows and how it looks.")},
        });
    }();
    return schema;
}

JSONValue ShowcaseDescriber::packSchema() {
    return objectSchema({{"tagline", property("string", "At most 6 words.")},
                         {"description", property("string", "40 to 70 words.")}});
}

JSONValue ShowcaseDescriber::altSchema() { return objectSchema({{"alt", property("string", "Alt text for the image.")}}); }

// Writes the text block with the pack, the name and the recipe first, then a labelled before and
// after pair for each sample. With no samples the request is text only. It can throw, which
// describeFilter turns into a failed result.
std::vector<JSONValue> ShowcaseDescriber::filterContent(const std::string& packName, const Effect& filter,
                                                        const std::vector<Sample>& samples) {
    const EffectRecipe::WithNotes converted = EffectRecipe::fromEffect(filter, EffectRecipe::allKinds());
    const QString recipeText = QString::fromUtf8(converted.recipe.jsonString()); // invalid sequences repaired
    std::vector<JSONValue> content{
        textBlock("Pack: " + packName + "\nFilter: " + filter.name() + "\nRecipe:\n" + recipeText.toStdString())};
    // Tells the model what the recipe can't express, so that it doesn't take the JSON for the
    // whole filter. Two notes are joined as "first; second".
    if (!converted.notes.empty()) {
        std::string notes;
        for (const auto& note : converted.notes) notes += (notes.empty() ? "" : "; ") + note;
        content.push_back(textBlock("Left out of the recipe: " + notes));
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Labels count from 1, so samples[0] is "Photo 1", the first photo that the schema's alt
        // text refers to.
        const std::string number = std::to_string(i + 1);
        content.push_back(textBlock("Photo " + number + " before:"));
        content.push_back(imageBlock(samples[i].before));
        content.push_back(textBlock("Photo " + number + " after:"));
        content.push_back(imageBlock(samples[i].after));
    }
    return content;
}

// The before photo is optional and its blocks are left out when there is none. Each sample is
// labelled with its filter's name, since the pictures all show the same photo and differ only in
// the filter.
std::vector<JSONValue> ShowcaseDescriber::packContent(const std::string& name, const std::string& subtitle,
                                                      const std::vector<std::pair<std::string, std::string>>& filters,
                                                      const std::optional<Bytes>& before,
                                                      const std::vector<std::pair<std::string, Bytes>>& samples) {
    std::string lines;
    for (const auto& [filterName, copy] : filters)
        lines += (lines.empty() ? "" : "\n") + std::string("- ") + filterName + (copy.empty() ? "" : ": " + copy);
    std::string intro = "Pack: " + name;
    if (!subtitle.empty()) intro += " (" + subtitle + ")";
    std::vector<JSONValue> content{textBlock(intro + "\nIts filters:\n" + lines)};
    if (before) {
        content.push_back(textBlock("The photo before:"));
        content.push_back(imageBlock(*before));
    }
    for (const auto& [filterName, jpeg] : samples) {
        content.push_back(textBlock("With " + filterName + ":"));
        content.push_back(imageBlock(jpeg));
    }
    return content;
}

// The task itself is written into the user message here, because the system text that altText
// sends with it is about filter copy in general.
std::vector<JSONValue> ShowcaseDescriber::altContent(const std::string& packName, const std::string& filterName,
                                                     const Bytes& image) {
    return {textBlock("Pack: " + packName + "\nFilter: " + filterName +
                      "\nWrite alt text for this image, in British English: what it shows and how it looks, in one "
                      "sentence."),
            imageBlock(image)};
}

// The content is built before anything is sent, and an exception from it is reported through done
// as a transport failure. In that case done runs before this method returns, so a caller must be
// ready for its callback during the call.
void ShowcaseDescriber::describeFilter(const std::string& packName, const Effect& filter,
                                       const std::vector<Sample>& samples, CancelTokenPtr token,
                                       std::function<void(LookAssistantResult<ShowcaseCopy>)> done) const {
    std::vector<JSONValue> content;
    try {
        content = filterContent(packName, filter, samples);
    } catch (const std::exception& e) {
        LookAssistantResult<ShowcaseCopy> failed;
        failed.failure = LookAssistantFailure::transport(std::string("The recipe couldn't be written: ") + e.what());
        // done is still whole here, since it is moved from only in the send below.
        return done(std::move(failed));
    }
    sendOne<ShowcaseCopy>(client, filterSystemText(), std::move(content), filterSchema(), std::move(token), std::move(done));
}

void ShowcaseDescriber::describePack(const std::string& name, const std::string& subtitle,
                                     const std::vector<std::pair<std::string, std::string>>& filters,
                                     const std::optional<Bytes>& before,
                                     const std::vector<std::pair<std::string, Bytes>>& samples, CancelTokenPtr token,
                                     std::function<void(LookAssistantResult<ShowcasePackCopy>)> done) const {
    sendOne<ShowcasePackCopy>(client, packSystemText(), packContent(name, subtitle, filters, before, samples),
                              packSchema(), std::move(token), std::move(done));
}

void ShowcaseDescriber::altText(const std::string& packName, const std::string& filterName, const Bytes& image,
                                CancelTokenPtr token, std::function<void(LookAssistantResult<ShowcaseAltReply>)> done) const {
    sendOne<ShowcaseAltReply>(client, filterSystemText(), altContent(packName, filterName, image), altSchema(),
                              std::move(token), std::move(done));
}

// Reads the key from the keyring on each call, so a key added or replaced in the meantime is
// picked up by the next describer, while one already made keeps the key it was given.
std::optional<ShowcaseDescriber> makeShowcaseDescriber(const std::string& effort, Keyring& keyring) {
    const auto key = readAPIKey(keyring);
    if (!key) return std::nullopt;
    return ShowcaseDescriber(LookAssistantClient(key->toStdString(), showcaseCopyModel, effort));
}

} // namespace pluff
