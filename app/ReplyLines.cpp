#include "ReplyLines.h"

void TReplyLines::Add(const char* Buffer, std::int32_t Len, const TLineCompleted& OnLine) {
  AddEach(Buffer, Len, OnLine);
}
