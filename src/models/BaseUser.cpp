/*
 * Turns stored record members into the optional texts that BaseUser's setters take.
 */
#include "src/models/BaseUser.h"

std::optional<std::string> BaseUser::textOf(const base::Value& member) {
  if (member.isString()) return member.str();
  if (member.isNumber()) return member.description();
  return std::nullopt;
}
