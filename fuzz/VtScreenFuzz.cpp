// Fuzz target for the terminal screen.
//
// The first three input bytes choose the screen's rows, columns, scroll-back, AutoCR and AutoLF:
// every setting the interpretation of a block looks at before it skips lines that would scroll
// off unseen, so the skip is compared with byte-by-byte interpretation in each of its modes. The
// rest is what a host sends. Whatever it sends, the cursor stays on the screen and no line grows
// past it, and writing the bytes as one block or one at a time gives the same screen (plain text
// goes in as runs when written as a block). Erasing the screen then leaves no cell but a plain
// blank: rows are blanked only as far as they were written to.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "VtScreen.h"

namespace {

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

std::string Snapshot(TVtScreen& Screen) {
  std::string all;
  for (int row = -Screen.BackLineCount(); row < Screen.Rows(); ++row) {
    const std::string line = Screen.Line(row);
    Check(static_cast<int>(line.size()) <= Screen.Cols());
    all += line;
    all += '\n';
  }
  all += std::to_string(Screen.CursorRow()) + ',' + std::to_string(Screen.CursorCol());
  return all;
}

struct TScreenSettings {
  int rows;
  int cols;
  int backRows;
  bool autoCR;
  bool autoLF;
};

// The scroll-back takes the third byte's low three bits, AutoCR and AutoLF the next two.
TScreenSettings ChooseSettings(const std::uint8_t* Data) {
  return {1 + Data[0] % 30, 1 + Data[1] % 100, Data[2] & 0x07, (Data[2] & 0x08) != 0,
          (Data[2] & 0x10) != 0};
}

TVtScreen MakeScreen(const TScreenSettings& Settings) {
  TVtScreen screen(Settings.rows, Settings.cols);
  screen.SetBackRows(Settings.backRows);
  screen.SetAutoCR(Settings.autoCR);
  screen.SetAutoLF(Settings.autoLF);
  return screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 3) {
    return 0;
  }
  const TScreenSettings settings = ChooseSettings(Data);
  const int rows = settings.rows;
  const int cols = settings.cols;
  const auto* bytes = reinterpret_cast<const char*>(Data + 3);
  const auto len = static_cast<std::int32_t>(Size - 3);

  TVtScreen whole = MakeScreen(settings);
  whole.Write(bytes, len);

  TVtScreen single = MakeScreen(settings);
  for (std::int32_t i = 0; i < len; ++i) {
    single.Write(static_cast<unsigned char>(bytes[i]));
    Check(single.CursorRow() >= 0 && single.CursorRow() < rows);
    Check(single.CursorCol() >= 0 && single.CursorCol() < cols);
  }
  Check(Snapshot(whole) == Snapshot(single));
  for (int row = 0; row < rows; ++row) {
    Check(std::equal(whole.Row(row), whole.Row(row) + cols, single.Row(row)));
  }

  const std::string eraseAll = "\x18\033[2J";
  whole.Write(eraseAll.data(), static_cast<std::int32_t>(eraseAll.size()));
  for (int row = 0; row < rows; ++row) {
    Check(std::all_of(whole.Row(row), whole.Row(row) + cols,
                      [](const TVtCell& Cell) { return Cell == TVtCell{}; }));
  }
  return 0;
}
