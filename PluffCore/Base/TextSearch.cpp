#include "PluffCore/Base/TextSearch.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace pluff {

bool containsIgnoringCaseAndAccents(std::string_view text, std::string_view search, std::string_view locale) {
    if (search.empty()) return true;
    icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    // A machine with no locale set (C or POSIX) would collate by code point, capitals apart: it
    // searches with the root collation instead.
    if (where.isBogus() || std::string_view(where.getLanguage()).empty() || std::string_view(where.getVariant()) == "POSIX")
        where = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
    if (U_FAILURE(status) || !rules) return text.find(search) != std::string_view::npos;
    rules->setStrength(icu::Collator::PRIMARY);
    const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(icu::StringPiece(search.data(), int32_t(search.size())));
    const icu::UnicodeString target = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (target.isEmpty()) return false;
    icu::StringSearch searcher(pattern, target, rules, nullptr, status);
    if (U_FAILURE(status)) return text.find(search) != std::string_view::npos;
    const int32_t found = searcher.first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

} // namespace pluff
