#pragma once
// The features of the format that a package may use and that a program must know to
// install it right. A program lists those it knows in its seal section; updpack refuses
// to seal or bundle a package to a program that lacks one.
#include <optional>
#include <string>
#include <vector>

#include "package/upd_object.h"

namespace package {

// The names of the features root uses, in a fixed order.
std::vector<std::string> FeaturesUsed(const TUpdObject& root);

// The names of every feature there is, in the same order.
std::vector<std::string> KnownFeatures();

// The first feature of used that supported lacks; none when all are there.
std::optional<std::string> MissingFeature(const std::vector<std::string>& used,
                                          const std::vector<std::string>& supported);

}  // namespace package
