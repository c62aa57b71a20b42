#pragma once

#include "report/Profiles.h"

// The delivery profiles live beside the report, which the plug-in draws too;
// the tool checks its file reports against them.
namespace varnolt::cli
{
struct Report;

using qvr::report::CheckResult;
using qvr::report::Criterion;
using qvr::report::findProfile;
using qvr::report::namedProfiles;
using qvr::report::Profile;
using qvr::report::profilesHelp;

// The readings of a file's report a profile is checked against.
qvr::report::Readings readingsOf (const Report& report);
// Each criterion against the report's readings, as the report prints them
// (two decimals), limits included.
std::vector<CheckResult> checkProfile (const Profile& profile, const Report& report);
} // namespace varnolt::cli
