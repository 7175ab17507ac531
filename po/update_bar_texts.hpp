#pragma once
// The update bar's texts, held in the catalogue before the code that shows
// them is in this tree; that code wraps the same English texts with tr() or
// tr_format(). Not compiled. Delete this file once the bar's own source is
// listed in POTFILES instead.

#include "core/translation.hpp"

namespace mv::po {

// TRANSLATORS: %s is the new version, "9.0.0".
inline constexpr const char* kUpdateReady = tr_noop("Mournvale %s is ready");
inline constexpr const char* kRestartNow = tr_noop("Restart now");
// TRANSLATORS: the first %s is the new version, %d the part downloaded in
// percent; "%%" writes one percent sign.
inline constexpr const char* kDownloading = tr_noop("Downloading Mournvale %s… %d %%");
// TRANSLATORS: %s is the new version.
inline constexpr const char* kUpdating = tr_noop("Updating Mournvale to %s…");

}  // namespace mv::po
