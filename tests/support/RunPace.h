#pragma once
// The pace of a run as the host sees it: the waits the utility keeps (the wait after the connect,
// the pause after each line), and what the host received joined into the sends it came in, told
// apart by the pauses between them.

#include <chrono>
#include <string>
#include <vector>

#include "support/ScriptedHost.h"

// The wait after the connect and the pause after each line.
inline constexpr std::chrono::milliseconds kConnectWait{300};
inline constexpr std::chrono::milliseconds kLinePause{500};
// The utility counts whole milliseconds, so a wait can end up to this much early.
inline constexpr std::chrono::milliseconds kTick{1};
// Bytes that reach a host closer together than this belong to one send: sends are a line pause
// apart.
inline constexpr std::chrono::milliseconds kOneSendSpan{200};

// One send as the host received it, stamped when its first bytes arrived.
using TPiece = ScriptedHost::Chunk;

// Chunks (anything with .bytes to add up and a steady-clock .time) joined into pieces: a chunk
// that arrives less than Span after the first chunk of the piece before belongs to it.
template <class TChunk>
std::vector<TChunk> Pieces(const std::vector<TChunk>& Chunks,
                           std::chrono::steady_clock::duration Span) {
  std::vector<TChunk> pieces;
  for (const TChunk& chunk : Chunks) {
    if (!pieces.empty() && chunk.time - pieces.back().time < Span) {
      pieces.back().bytes += chunk.bytes;
    } else {
      pieces.push_back(chunk);
    }
  }
  return pieces;
}

// The sends the host received.
inline std::vector<TPiece> Pieces(const ScriptedHost& Host) {
  return Pieces(Host.Chunks(), kOneSendSpan);
}

// The bytes of each piece.
inline std::vector<std::string> PieceTexts(const std::vector<TPiece>& Sends) {
  std::vector<std::string> texts;
  for (const TPiece& piece : Sends) {
    texts.push_back(piece.bytes);
  }
  return texts;
}

// The bytes of each send the host received.
inline std::vector<std::string> PieceTexts(const ScriptedHost& Host) {
  return PieceTexts(Pieces(Host));
}
