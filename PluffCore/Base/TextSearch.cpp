/*
 * Compares and searches UTF-8 texts through an ICU collator made for each call. The strength set
 * on it decides which differences count, and when no suitable collator can be made both functions
 * work on the raw bytes.
 */
#include "PluffCore/Base/TextSearch.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace pluff {

namespace {

// A machine with no locale set (C or POSIX) would collate by code point, capitals apart: the root
// collation stands in for it.
std::unique_ptr<icu::Collator> collatorFor(std::string_view locale) {
    icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    if (where.isBogus() || std::string_view(where.getLanguage()).empty() || std::string_view(where.getVariant()) == "POSIX")
        where = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
    if (U_FAILURE(status)) return nullptr;
    return collator;
}

} // namespace

int compareAsFileNames(std::string_view a, std::string_view b, std::string_view locale) {
    std::unique_ptr<icu::Collator> collator = collatorFor(locale);
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    // Secondary strength weighs letters and accents but not case, which is a tertiary difference.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())), icu::StringPiece(b.data(), int32_t(b.size())), status);
    // ICU calls do nothing once `status` holds a failure, so one check covers both the attribute
    // and the comparison.
    if (U_FAILURE(status)) return a.compare(b);
    return int(result);
}

bool containsIgnoringCaseAndAccents(std::string_view text, std::string_view search, std::string_view locale) {
    if (search.empty()) return true;
    std::unique_ptr<icu::Collator> collator = collatorFor(locale);
    // StringSearch takes only a rule-based collator; the cast also gives null when there is no
    // collator.
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
    if (!rules) return text.find(search) != std::string_view::npos;
    UErrorCode status = U_ZERO_ERROR;
    // Set before the searcher is built, because it reads the strength at that point.
    rules->setStrength(icu::Collator::PRIMARY);
    const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(icu::StringPiece(search.data(), int32_t(search.size())));
    const icu::UnicodeString target = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // ICU refuses to search an empty text.
    if (target.isEmpty()) return false;
    // With no break iterator, a match may start or end inside a word.
    icu::StringSearch searcher(pattern, target, rules, nullptr, status);
    if (U_FAILURE(status)) return text.find(search) != std::string_view::npos;
    const int32_t found = searcher.first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

} // namespace pluff
