#pragma once

// Whether the desktop asks programs for dark colours: Windows' AppsUseLightTheme at 0, or the
// freedesktop appearance portal's color-scheme at 1 (prefer dark). False when it cannot tell.
bool bureau_sombre();
