// TEMPORARY scaffold: replaced by the real implementation.
#include "browser/viewer.h"
#include "browser/file_menu.h"
std::uint8_t* LineStore = nullptr;
std::uint16_t lineCount = 0;
std::uint16_t topLine = 0;
std::uint16_t LastTopLine(std::uint16_t) { return 1; }
std::uint16_t ScrollTopLine(std::uint16_t top, std::uint16_t, std::uint8_t) { return top; }
void BrowseStep() { exitChosen = 0; FileMenu(); }
void ResetViewerState() {}
