#include "output/csv_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>

#if defined(_WIN32)
#include <io.h>
#else
#include <stdio.h>  // fileno
#include <unistd.h>
#endif
#include <sys/stat.h>

#include "output/csv_escape.h"
#include "output/csv_line.h"
#include "store/file_path.h"
#include "text/utf16.h"

namespace {

using csv_escape::kByteSlack;
using csv_escape::kUnitSlack;
using csv_escape::LastPiece;
using csv_escape::Piece;
using csv_escape::putEscapedBytes;
using csv_escape::putEscapedUnits;
using csv_escape::StopAtNul;

// The file is handed pieces of exactly this size, and the rest at close.
constexpr size_t kWriteChunk = size_t{1} << 20;
// A text goes into the buffer in pieces of at most this many input bytes, so
// that no text, however long, needs more room than kMaxRoom at once.
constexpr size_t kTextPiece = size_t{1} << 16;

// Room for the largest request: a piece of text with every byte doubled
// (a piece of units, each tripled, needs less), or the fixed parts of a
// line.
constexpr size_t kMaxRoom = 2 * kTextPiece + 64;
static_assert(2 * kTextPiece + kByteSlack <= kMaxRoom);
static_assert(3 * (kTextPiece / 2) + kUnitSlack <= kMaxRoom);

// Widest decimal forms of the numbers of a line.
constexpr size_t kEntryNumberDigits = 10;  // 4294967295
constexpr size_t kFlagDigits = 3;          // 255

template <typename Number>
char* putNumber(char* out, size_t width, Number value) {
  return std::to_chars(out, out + width, value).ptr;
}

char* putLiteral(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// How a text field of a line is held: decoded already (every byte is text),
// or as stored in an 8-bit field (text up to the first NUL) or in a UTF-16LE
// field (whole units up to the first zero unit).
enum class TextForm { Decoded, Narrow, Wide };

// An 8-bit field ends at its first NUL; a decoded text holds none.
StopAtNul stopAtNul(TextForm form) {
  return form == TextForm::Narrow ? StopAtNul::Yes : StopAtNul::No;
}

// Puts one escaped text, piece by piece.
template <typename Sink>
void putText(Sink& sink, std::span<const uint8_t> field, TextForm form) {
  if (form == TextForm::Wide) {
    const size_t units = field.size() / 2;
    // What a text value could not hold converts to nothing, as there.
    if (utf16::beyondTextLimit(field.data(), units)) return;
    for (size_t done = 0; done < units;) {
      const size_t count = std::min(units - done, kTextPiece / 2);
      const LastPiece last = done + count == units ? LastPiece::Yes : LastPiece::No;
      const Piece piece =
          putEscapedUnits(sink.room(3 * count + kUnitSlack), field.data() + 2 * done, count, last);
      sink.commit(piece.out);
      if (piece.ended) return;
      done += piece.consumed / 2;
    }
    return;
  }
  for (size_t done = 0; done < field.size();) {
    const size_t count = std::min(field.size() - done, kTextPiece);
    char* out = sink.room(2 * count + kByteSlack);
    const Piece piece = putEscapedBytes(out, field.data() + done, count, stopAtNul(form));
    sink.commit(piece.out);
    if (piece.ended) return;
    done += piece.consumed;
  }
}

struct LineFields {
  int64_t timestamp;
  std::span<const uint8_t> entryText;
  uint32_t entryNumber;
  uint8_t recordFlag;
  std::span<const uint8_t> recordText;
  TextForm form;
};

// The most a text can take in one piece, and that piece.
size_t textRoom(std::span<const uint8_t> field, TextForm form) {
  return form == TextForm::Wide ? 3 * (field.size() / 2) + kUnitSlack
                                : 2 * field.size() + kByteSlack;
}

char* putWholeText(char* out, std::span<const uint8_t> field, TextForm form) {
  if (form == TextForm::Wide) {
    return putEscapedUnits(out, field.data(), field.size() / 2, LastPiece::Yes).out;
  }
  return putEscapedBytes(out, field.data(), field.size(), stopAtNul(form)).out;
}

// The parts of a line around its texts.
char* putLineStart(char* out, CsvDateCache& dates, int64_t timestamp) {
  *out++ = '"';
  dates.put(timestamp, out);
  return putLiteral(out + std::tuple_size_v<CsvDate>, "\",\"");
}

char* putLineMiddle(char* out, uint32_t entryNumber, uint8_t recordFlag) {
  out = putLiteral(out, "\",");
  out = putNumber(out, kEntryNumberDigits, entryNumber);
  *out++ = ',';
  out = putNumber(out, kFlagDigits, unsigned{recordFlag});
  return putLiteral(out, ",\"");
}

constexpr size_t kLineStartRoom = 1 + std::tuple_size_v<CsvDate> + 3;
constexpr size_t kLineMiddleRoom = 2 + kEntryNumberDigits + 1 + kFlagDigits + 2;
constexpr size_t kLineEndRoom = 3;

template <typename Sink>
void putLine(Sink& sink, CsvDateCache& dates, const LineFields& line) {
  // The entry text is escaped like the record text: a quote left single
  // would end the field early for every CSV reader.
  const size_t room = kLineStartRoom + textRoom(line.entryText, line.form) + kLineMiddleRoom +
                      textRoom(line.recordText, line.form) + kLineEndRoom;
  if (room <= kMaxRoom) {
    // Nearly every line: asks for room once and fills it.
    char* out = putLineStart(sink.room(room), dates, line.timestamp);
    out = putWholeText(out, line.entryText, line.form);
    out = putLineMiddle(out, line.entryNumber, line.recordFlag);
    out = putWholeText(out, line.recordText, line.form);
    sink.commit(putLiteral(out, "\"\r\n"));
    return;
  }
  sink.commit(putLineStart(sink.room(kLineStartRoom), dates, line.timestamp));
  putText(sink, line.entryText, line.form);
  sink.commit(putLineMiddle(sink.room(kLineMiddleRoom), line.entryNumber, line.recordFlag));
  putText(sink, line.recordText, line.form);
  sink.commit(putLiteral(sink.room(kLineEndRoom), "\"\r\n"));
}

// Cuts an open file to 0 bytes. A device or a pipe has no contents to cut,
// so for it there is nothing to do.
bool emptyFile(std::FILE* file) {
#if defined(_WIN32)
  const int descriptor = _fileno(file);
  if (_chsize(descriptor, 0) == 0) return true;
#else
  const int descriptor = fileno(file);
  if (ftruncate(descriptor, 0) == 0) return true;
#endif
  struct stat status;
  return fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode);
}

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

LineFields fieldsOf(const MessageRow& row) {
  return {row.timestamp,  bytesOf(row.entryText.view()),  row.entryNumber,
          row.recordFlag, bytesOf(row.recordText.view()), TextForm::Decoded};
}

LineFields fieldsOf(const StoredRow& row, StoreLayout layout) {
  return {row.timestamp,   row.entryField,
          row.entryNumber, row.recordFlag,
          row.recordField, layout == StoreLayout::Current ? TextForm::Wide : TextForm::Narrow};
}

// Appends to a string: grows it for each request and cuts it back to what
// was put when done.
class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out), used_(out.size()) {}
  StringSink(const StringSink&) = delete;
  StringSink& operator=(const StringSink&) = delete;
  ~StringSink() { out_.resize(used_); }

  char* room(size_t n) {
    if (out_.size() < used_ + n) out_.resize(used_ + n);
    return out_.data() + used_;
  }
  void commit(char* end) { used_ = static_cast<size_t>(end - out_.data()); }

 private:
  std::string& out_;
  size_t used_;
};

}  // namespace

// The writer's buffer as a sink; whole pieces go to the file as they fill.
// The buffer is not value-initialised: only what the lines put there is ever
// written.
class CsvWriterSink {
 public:
  explicit CsvWriterSink(CsvRowWriter& writer) : writer_(writer) {}
  char* room(size_t n) {
    if (!writer_.buffer_) writer_.buffer_.reset(new char[kWriteChunk + kMaxRoom]);
    // Never reached while requests stay within kMaxRoom: commit leaves less
    // than kWriteChunk behind, and the buffer holds kWriteChunk + kMaxRoom.
    if (writer_.used_ + n > kWriteChunk + kMaxRoom) writer_.writeOut(writer_.used_);
    return writer_.buffer_.get() + writer_.used_;
  }
  void commit(char* end) {
    writer_.used_ = static_cast<size_t>(end - writer_.buffer_.get());
    if (writer_.used_ >= kWriteChunk) writer_.writeOut(kWriteChunk);
  }

 private:
  CsvRowWriter& writer_;
};

std::string escapeCsvText(const Utf8Text& text) {
  std::string out;
  {
    StringSink sink(out);  // going out of scope, cuts `out` to what was put
    putText(sink, bytesOf(text.view()), TextForm::Decoded);
  }
  return out;
}

void appendCsvLine(std::string& out, const MessageRow& row) {
  StringSink sink(out);
  CsvDateCache dates;
  putLine(sink, dates, fieldsOf(row));
}

void appendCsvLine(std::string& out, const StoredRow& row, StoreLayout layout) {
  StringSink sink(out);
  CsvDateCache dates;
  putLine(sink, dates, fieldsOf(row, layout));
}

bool CsvRowWriter::open(const std::filesystem::path& path,
                        std::span<const std::optional<FileIdentity>> keep) {
  failed_ = false;
  used_ = 0;
  // Opened for appending, which creates a missing file but changes nothing
  // in one that exists; only once the file actually opened is known not to
  // be one to keep is it emptied. A link made at any time before the open
  // is caught this way, whatever name it has.
  file_ = openFile(path, "ab");
  if (!file_) return false;
  const std::optional<FileIdentity> opened = identityOf(file_);
  const bool kept = opened && std::find(keep.begin(), keep.end(), opened) != keep.end();
  if (kept || !emptyFile(file_)) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  // The lines arrive in pieces of kWriteChunk already: no second buffer.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

void CsvRowWriter::writeRow(const MessageRow& row) {
  CsvWriterSink sink(*this);
  putLine(sink, dates_, fieldsOf(row));
}

void CsvRowWriter::writeRow(const StoredRow& row, StoreLayout layout) {
  CsvWriterSink sink(*this);
  putLine(sink, dates_, fieldsOf(row, layout));
}

void CsvRowWriter::writeOut(size_t bytes) {
  if (bytes == 0) return;
  if (!file_ || std::fwrite(buffer_.get(), 1, bytes, file_) != bytes) failed_ = true;
  std::memmove(buffer_.get(), buffer_.get() + bytes, used_ - bytes);
  used_ -= bytes;
}

bool CsvRowWriter::close() {
  if (!file_) return !failed_;
  writeOut(used_);
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}
