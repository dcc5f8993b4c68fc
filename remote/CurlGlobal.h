#pragma once
// libcurl's process-wide set-up, done once before the first transfer (from
// whichever thread comes first).
void EnsureCurlInitialized();
