#pragma once

// Test-only exports of the stand-in engine: its call log, which the stand-in plug-ins and the
// host's tests read and write.
//
// The stand-in reads these environment variables at each call:
//   KORVO_STANDIN_LOG     file to append each log line to (besides the in-memory log)
//   KORVO_STANDIN_MODE    "no-view" / "no-engine": the controller cannot make them;
//                         "unregister-class": the DPI query removes the host's window class
//   KORVO_STANDIN_DPI     the DPI the monitor query answers (else the monitor's own)
//   KORVO_STANDIN_SCRIPT  comma-separated actions run after the first frame:
//                         font, claimed-font, size, claimed-size, close

#include "../engine_api.h"

#ifdef __cplusplus
extern "C" {
#endif

KORVO_ENGINE_API void KorvoStandInRecord(const char* line);
// The lines recorded so far, each ending in a newline.
KORVO_ENGINE_API const char* KorvoStandInLog(void);
KORVO_ENGINE_API void KorvoStandInClearLog(void);
KORVO_ENGINE_API const char* KorvoStandInRegistrarName(KorvoPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
