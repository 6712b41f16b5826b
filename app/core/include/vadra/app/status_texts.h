#pragma once
// The status line's texts, character for character (trailing blanks and the
// spelling included): operators and their scripts match on them.

namespace vadra::status {

inline constexpr const char kInitializing[] =
    "Initializing internal structures and connecting to target .....";
inline constexpr const char kConnecting[] = "Connecting to target .....";
inline constexpr const char kLoadingDemon[] = "Loading DEMON to target .... ";
inline constexpr const char kDemonRunning[] = "DEMON is Running ... ";
inline constexpr const char kDownloadAborted[] = "Operation ABORTED - Error during loading...";
inline constexpr const char kDaemonFound[] = "DAEMON is running ....";
// Ours: a load cut off left our monitor running; the load goes on through it.
inline constexpr const char kDemonResumed[] =
    "DEMON already running on target - the load goes on from what its FLASH holds ....";
inline constexpr const char kTimeOut[] = "Time Out - Cannot connect to target ....";
inline constexpr const char kBlank[] = " ";
inline constexpr const char kErasing[] = "Erasing FLASH memory.....";
inline constexpr const char kEraseNotAvailable[] = "Operation aborted - DAEMON not available";
inline constexpr const char kEraseNotResponding[] = "Operation aborted - DAEMON not responding";
inline constexpr const char kErased[] = "FLASH memory erased ....";
// Ours: the fast stage erases each sector the file touches as it programs.
inline constexpr const char kErasingAsLoaded[] = "FLASH sectors are erased as they are loaded ....";
inline constexpr const char kLoadingFormat[] = "Loading %s";
inline constexpr const char kCompleted[] = "Load file completed ...";
// Ours: follows kCompleted when nothing proved the flash and the line made
// frames go again; %s is LoadReport::lineFaults with its noun ("1 frame",
// "12 frames").
inline constexpr const char kCompletedUnprovenFormat[] =
    "Load file completed ... not verified, and %s had to be sent again";
inline constexpr const char kDemonNotAvailable[] = "DEMON not available ...";
inline constexpr const char kRomError[] = "Load ROM file ERROR...";
// Ours: the flash is read back after programming.
inline constexpr const char kVerifying[] = "Verifying FLASH memory.....";
// Ours: the modes that only read, only erase or only compare.
inline constexpr const char kReading[] = "Reading memory.....";
inline constexpr const char kReadCompleted[] = "Read completed ...";
inline constexpr const char kReadError[] = "Read memory ERROR...";
inline constexpr const char kVerifyCompleted[] = "Verify completed ...";

}  // namespace vadra::status
