#pragma once
// The RegExp object of the VBScript automation component, reached by late binding.
#include <memory>

#include "regex/regexp_engine.h"

namespace sellmeter {

// A new CreateObject("VBScript.RegExp"); null when the component is missing or cannot be
// created (VBScript is an optional part of current Windows).
std::unique_ptr<RegExpObject> CreateVbscriptRegExp();

}  // namespace sellmeter
