#pragma once
// The visible title of a template tag: on the tags of the token editor and on the items of the
// tag menus. A variable tag is titled with its variable's name; the tags of the naming language
// have translated titles ("number:3" → "padded number", "counter" → "number"), looked up each
// time; anything else gets NameTemplate::tokenLabel of the whole tag. Never fails.

#include <QString>

#include <string_view>

namespace pluff {

QString tagTitle(std::string_view tag);

} // namespace pluff
