// The version of the project and the git revision the running program was built from.
#pragma once

const char* bwVersion();   // "1.0.0"
const char* bwRevision();  // 12 hex digits, with "-dirty" for uncommitted changes, or "unknown"
