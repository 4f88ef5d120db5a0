#include "output/csv_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <span>

#include "store/utf16.h"

namespace {

// The file is handed pieces of exactly this size, and the rest at close.
constexpr size_t kWriteChunk = size_t{1} << 20;
// A text goes into the buffer in pieces of at most this many input bytes, so
// that no text, however long, needs more room than kMaxRoom at once.
constexpr size_t kTextPiece = size_t{1} << 16;
// Room for the largest request: a piece of text with every byte doubled and
// 16 bytes to spare (a piece of units, each tripled, needs less), or the
// fixed parts of a line.
constexpr size_t kMaxRoom = 2 * kTextPiece + 64;
static_assert(3 * (kTextPiece / 2) + 8 <= kMaxRoom);

constexpr int64_t kSecondsPerDay = 86400;

void putTwoDigits(char* out, unsigned value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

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

struct Piece {
  char* out;        // end of what was put
  size_t consumed;  // input bytes taken
  bool ended;       // the field's terminator was reached
};

constexpr uint64_t kByteLanes = 0x0101010101010101ull;

// Nonzero when one of the eight bytes of `word` is zero.
[[maybe_unused]] uint64_t anyZeroByte(uint64_t word) {
  return (word - kByteLanes) & ~word & (kByteLanes * 0x80);
}

#if defined(__GNUC__)
// Sixteen bytes at a time in vector registers, with the vector types that
// GCC and Clang share (SSE2 on x86-64, NEON on ARM); other compilers take
// eight at a time in a 64-bit word only.
constexpr bool kSixteenBytePath = utf16::kWordFastPath;
using U8x16 = uint8_t __attribute__((vector_size(16)));
using I8x16 = int8_t __attribute__((vector_size(16)));

// One more than the index of the first set bit of a 16-byte lane mask; 128
// when none is set. The top bit added to each half stands for "none here":
// the bit counts never see zero, and the choice between halves needs no
// branch.
size_t firstSetBitPlusOne(const void* mask) {
  uint64_t halves[2];
  std::memcpy(halves, mask, sizeof halves);
  constexpr uint64_t kNone = uint64_t{1} << 63;
  const auto low = static_cast<size_t>(__builtin_ctzll(halves[0] | kNone) + 1);
  const auto high = static_cast<size_t>(64 + __builtin_ctzll(halves[1] | kNone) + 1);
  return halves[0] != 0 ? low : high;
}

// Copies the sixteen bytes at `bytes` and returns how many of them come
// before the first that needs a second look (CR, a double quote, with
// kStopAtNul a NUL); 16 when none does.
template <bool kStopAtNul>
size_t copyPlainBytesOfSixteen(char* out, const uint8_t* bytes) {
  U8x16 lanes;
  std::memcpy(&lanes, bytes, sizeof lanes);
  std::memcpy(out, bytes, sizeof lanes);
  I8x16 special = (lanes == '"') | (lanes == '\r');
  if constexpr (kStopAtNul) special |= lanes == 0;
  return firstSetBitPlusOne(&special) / 8;
}
// Records lie one after the other in the data file, far more of them than
// the caches hold: asking for the bytes ahead early saves a few percent.
void prefetchAhead(const uint8_t* at) { __builtin_prefetch(at + 1024); }
#else
constexpr bool kSixteenBytePath = false;
void prefetchAhead(const uint8_t*) {}
template <bool kStopAtNul>
size_t copyPlainBytesOfSixteen(char*, const uint8_t*) {
  return 0;
}
#endif

// Escapes bytes: CR becomes a blank and a double quote two; with kStopAtNul
// the text ends at a NUL. Needs room for 2 * n + 16 bytes.
template <bool kStopAtNul>
Piece putEscapedBytes(char* out, const uint8_t* bytes, size_t n) {
  size_t i = 0;
  while (i < n) {
    if constexpr (kSixteenBytePath) {
      // Sixteen bytes at a time up to the first that needs a second look;
      // the last few through a copy filled up with plain bytes.
      bool special = false;
      while (i < n && !special) {
        size_t plain = 0;
        if (n - i >= 16) {
          prefetchAhead(bytes + i);
          plain = copyPlainBytesOfSixteen<kStopAtNul>(out, bytes + i);
        } else {
          uint8_t block[16];
          std::memset(block, 'x', sizeof block);
          std::memcpy(block, bytes + i, n - i);
          plain = std::min(n - i, copyPlainBytesOfSixteen<kStopAtNul>(out, block));
        }
        out += plain;
        i += plain;
        special = plain < 16 && i < n;
      }
      if (i == n) break;
    } else if constexpr (utf16::kWordFastPath) {
      // Eight bytes at a time up to the first that needs a second look. The
      // lowest marked byte of anyZeroByte is always a true one.
      while (n - i >= 8) {
        const uint64_t word = utf16::loadWord(bytes + i);
        uint64_t special =
            anyZeroByte(word ^ (kByteLanes * '"')) | anyZeroByte(word ^ (kByteLanes * '\r'));
        if constexpr (kStopAtNul) special |= anyZeroByte(word);
        std::memcpy(out, bytes + i, 8);
        if (special != 0) {
          const auto plain = static_cast<size_t>(std::countr_zero(special)) / 8;
          out += plain;
          i += plain;
          break;
        }
        out += 8;
        i += 8;
      }
      if (i == n) break;
    }
    const uint8_t byte = bytes[i];
    if (kStopAtNul && byte == 0) return {out, i, true};
    if (byte == '\r') {
      *out++ = ' ';
    } else if (byte == '"') {
      *out++ = '"';
      *out++ = '"';
    } else {
      *out++ = static_cast<char>(byte);
    }
    ++i;
  }
  return {out, i, false};
}

// Lanes of four little-endian units that are zero, a double quote, CR or a
// surrogate: the units that need more than their UTF-8 form. Nonzero when
// there is one.
[[maybe_unused]] uint64_t specialUnits(uint64_t word) {
  using utf16::anyZeroUnit;
  using utf16::kUnitLanes;
  return anyZeroUnit(word) | anyZeroUnit(word ^ (kUnitLanes * '"')) |
         anyZeroUnit(word ^ (kUnitLanes * '\r')) | utf16::anySurrogate(word);
}

// Two units that are no surrogates; stores eight bytes, of which the first
// two to six are their UTF-8 form. Without branches, since text of several
// scripts mixes the three lengths unpredictably.
[[maybe_unused]] char* putTwoBmpUnits(char* out, uint32_t first, uint32_t second) {
  const uint32_t firstLength = utf16::bmpLength(first);
  const uint64_t forms =
      utf16::bmpForm(first) | (uint64_t{utf16::bmpForm(second)} << (8 * firstLength));
  std::memcpy(out, &forms, sizeof forms);
  return out + firstLength + utf16::bmpLength(second);
}

#if defined(__GNUC__)
// Eight units at a time in vector registers, with the vector types that GCC
// and Clang share (SSE2 on x86-64, NEON on ARM); other compilers take four
// units at a time in a 64-bit word only.
constexpr bool kEightUnitPath = utf16::kWordFastPath;
using U16x8 = uint16_t __attribute__((vector_size(16)));
using I16x8 = int16_t __attribute__((vector_size(16)));
using U32x8 = uint32_t __attribute__((vector_size(32)));
using U8x8 = uint8_t __attribute__((vector_size(8)));

// Index of the first lane that is set (all 16 bits); 8 when none is.
size_t firstLane(I16x8 lanes) { return firstSetBitPlusOne(&lanes) / 16; }

bool anyLane(I16x8 lanes) {
  uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Stores the first `taken` of eight forms, each `Form` wide and `lengths[k]`
// long, one after the other. All eight, the usual case, without a loop
// branch to mispredict.
template <typename Form, typename Forms, typename Lengths>
char* putForms(char* out, const Forms& forms, const Lengths& lengths, size_t taken) {
  auto put = [&out, &forms, &lengths](size_t k) {
    const Form form = forms[k];
    std::memcpy(out, &form, sizeof form);
    out += lengths[k];
  };
  if (taken == 8) {
    for (size_t k = 0; k < 8; ++k) put(k);
  } else {
    for (size_t k = 0; k < taken; ++k) put(k);
  }
  return out;
}

// Converts the units of the eight at `units` that come before the first one
// needing more than its UTF-8 form (zero, a double quote, CR, a surrogate),
// at most `limit` of them, and sets `taken` to their number. Stores up to 32
// bytes. Comparisons give -1 where they hold: the masks select forms, and
// adding them counts bytes. Inlined into its loop: a call per eight units
// costs more than the units do.
__attribute__((always_inline)) inline char* putPlainUnitsOfEight(char* out, const uint8_t* units,
                                                                 size_t limit, size_t& taken) {
  U16x8 lanes;
  std::memcpy(&lanes, units, sizeof lanes);
  const I16x8 special =
      (lanes == 0) | (lanes == '"') | (lanes == '\r') | ((lanes & 0xF800) == 0xD800);
  taken = std::min(limit, firstLane(special));
  if (!anyLane(lanes > 0x7F)) {
    const U8x8 bytes = __builtin_convertvector(lanes, U8x8);
    std::memcpy(out, &bytes, sizeof bytes);
    return out + taken;
  }
  // Alphabetic scripts beside ASCII: one or two bytes, in 16-bit lanes.
  if (!anyLane(lanes > 0x7FF)) {
    const auto oneByte = reinterpret_cast<U16x8>(lanes < 0x80);
    const U16x8 two = (0xC0 | (lanes >> 6)) | ((0x80 | (lanes & 0x3F)) << 8);
    const U16x8 forms = (lanes & oneByte) | (two & ~oneByte);
    const U16x8 lengths = 2 + oneByte;
    return putForms<uint16_t>(out, forms, lengths, taken);
  }
  const U32x8 unit = __builtin_convertvector(lanes, U32x8);
  const U32x8 three =
      (0xE0 | (unit >> 12)) | ((0x80 | ((unit >> 6) & 0x3F)) << 8) | ((0x80 | (unit & 0x3F)) << 16);
  // CJK: three bytes each.
  if (!anyLane(lanes < 0x800)) {
    const U32x8 lengths = {3, 3, 3, 3, 3, 3, 3, 3};
    return putForms<uint32_t>(out, three, lengths, taken);
  }
  const U32x8 two = (0xC0 | (unit >> 6)) | ((0x80 | (unit & 0x3F)) << 8);
  const auto oneByte = reinterpret_cast<U32x8>(unit < 0x80);
  const auto upToTwo = reinterpret_cast<U32x8>(unit < 0x800);
  const U32x8 forms = (unit & oneByte) | (two & ~oneByte & upToTwo) | (three & ~upToTwo);
  const U32x8 lengths = 3 + oneByte + upToTwo;
  return putForms<uint32_t>(out, forms, lengths, taken);
}
#else
constexpr bool kEightUnitPath = false;
char* putPlainUnitsOfEight(char* out, const uint8_t*, size_t, size_t& taken) {
  taken = 0;
  return out;
}
#endif

// Converts `count` UTF-16LE units to UTF-8 and escapes them, ending at a
// zero unit. When more units follow (`last` false), a high surrogate that is
// the last unit here is left for the next piece, so that a pair split
// between pieces still converts as a pair. Needs room for 3 * count + 8
// bytes.
Piece putEscapedUnits(char* out, const uint8_t* units, size_t count, bool last) {
  const auto unitAt = [units](size_t k) { return utf16::unitAt(units, k); };
  size_t i = 0;
  while (i < count) {
    // Eight or four units at once while none of them needs a second look.
    if constexpr (kEightUnitPath) {
      // The last few through a copy filled up with plain units.
      size_t taken = 0;
      if (count - i >= 8) {
        prefetchAhead(units + 2 * i);
        out = putPlainUnitsOfEight(out, units + 2 * i, 8, taken);
      } else {
        uint16_t block[8];
        std::fill(std::begin(block), std::end(block), uint16_t{'x'});
        std::memcpy(block, units + 2 * i, 2 * (count - i));
        out = putPlainUnitsOfEight(out, reinterpret_cast<const uint8_t*>(block), count - i, taken);
      }
      i += taken;
      if (taken == 8 || i == count) continue;
      // The unit at i needs a second look: on to the code below.
    } else if (utf16::kWordFastPath && count - i >= 4) {
      const uint64_t word = utf16::loadWord(units + 2 * i);
      if (specialUnits(word) == 0) {
        if ((word & (utf16::kUnitLanes * 0xFF80)) == 0) {
          utf16::storeWord32(out, utf16::packUnits(word));
          out += 4;
        } else {
          out = putTwoBmpUnits(out, word & 0xFFFF, (word >> 16) & 0xFFFF);
          out = putTwoBmpUnits(out, (word >> 32) & 0xFFFF, static_cast<uint32_t>(word >> 48));
        }
        i += 4;
        continue;
      }
    }
    const uint32_t unit = unitAt(i);
    if (unit == 0) return {out, 2 * i, true};
    if (unit == '\r') {
      *out++ = ' ';
      ++i;
    } else if (unit == '"') {
      *out++ = '"';
      *out++ = '"';
      ++i;
    } else if (unit - 0xD800 > 0x7FF) {
      const uint32_t form = utf16::bmpForm(unit);
      const char bytes[3] = {static_cast<char>(form & 0xFF), static_cast<char>((form >> 8) & 0xFF),
                             static_cast<char>(form >> 16)};
      std::memcpy(out, bytes, sizeof bytes);
      out += utf16::bmpLength(unit);
      ++i;
    } else {
      if (!last && i + 1 == count && unit <= 0xDBFF) break;
      const utf16::CodePoint cp = utf16::decodeAt(i, count, unitAt);
      out = utf16::encode(cp.value, out);
      i += cp.units;
    }
  }
  return {out, 2 * i, false};
}

// Whether a UTF-16LE field converts to 4 GiB - 1 bytes or more, which a
// Utf8Text cannot hold: such a text converts to nothing. Only fields of
// nearly 3 GiB can.
bool tooLongForText(const uint8_t* units, size_t count) {
  if (3 * uint64_t{count} < std::numeric_limits<uint32_t>::max()) return false;
  const auto unitAt = [units](size_t k) { return utf16::unitAt(units, k); };
  size_t end = 0;
  while (end < count && unitAt(end) != 0) ++end;
  uint64_t length = 0;
  for (size_t i = 0; i < end;) {
    const utf16::CodePoint cp = utf16::decodeAt(i, end, unitAt);
    length += utf16::encodedLength(cp.value);
    i += cp.units;
  }
  return length >= std::numeric_limits<uint32_t>::max();
}

// Puts one escaped text, piece by piece.
template <typename Sink>
void putText(Sink& sink, std::span<const uint8_t> field, TextForm form) {
  if (form == TextForm::Wide) {
    const size_t units = field.size() / 2;
    if (tooLongForText(field.data(), units)) return;
    for (size_t done = 0; done < units;) {
      const size_t count = std::min(units - done, kTextPiece / 2);
      const Piece piece = putEscapedUnits(sink.room(3 * count + 8), field.data() + 2 * done, count,
                                          done + count == units);
      sink.commit(piece.out);
      if (piece.ended) return;
      done += piece.consumed / 2;
    }
    return;
  }
  for (size_t done = 0; done < field.size();) {
    const size_t count = std::min(field.size() - done, kTextPiece);
    char* out = sink.room(2 * count + 16);
    const Piece piece = form == TextForm::Narrow
                            ? putEscapedBytes<true>(out, field.data() + done, count)
                            : putEscapedBytes<false>(out, field.data() + done, count);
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
  return form == TextForm::Wide ? 3 * (field.size() / 2) + 8 : 2 * field.size() + 16;
}

char* putWholeText(char* out, std::span<const uint8_t> field, TextForm form) {
  switch (form) {
    case TextForm::Wide:
      return putEscapedUnits(out, field.data(), field.size() / 2, true).out;
    case TextForm::Narrow:
      return putEscapedBytes<true>(out, field.data(), field.size()).out;
    case TextForm::Decoded:
      break;
  }
  return putEscapedBytes<false>(out, field.data(), field.size()).out;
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

CsvDate formatCsvDate(int64_t timestamp) {
  using namespace std::chrono;
  const sys_seconds time{seconds{timestamp}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};

  CsvDate text;
  putTwoDigits(&text[0], static_cast<unsigned>(date.month()));
  text[2] = '/';
  putTwoDigits(&text[3], static_cast<unsigned>(date.day()));
  text[5] = '/';
  // Four digits over the whole domain 1970 to 2106.
  const auto year = static_cast<unsigned>(static_cast<int>(date.year())) % 10000;
  putTwoDigits(&text[6], year / 100);
  putTwoDigits(&text[8], year % 100);
  text[10] = ' ';
  putTwoDigits(&text[11], static_cast<unsigned>(clock.hours().count()));
  text[13] = ':';
  putTwoDigits(&text[14], static_cast<unsigned>(clock.minutes().count()));
  text[16] = ':';
  putTwoDigits(&text[17], static_cast<unsigned>(clock.seconds().count()));
  return text;
}

void CsvDateCache::put(int64_t timestamp, char* out) {
  // Days and seconds of the day counted as formatCsvDate counts them:
  // rounded down, also before 1970.
  int64_t day = timestamp / kSecondsPerDay;
  if (day * kSecondsPerDay > timestamp) --day;
  if (day != day_) {
    text_ = formatCsvDate(timestamp);
    day_ = day;
  } else {
    const auto second = static_cast<unsigned>(timestamp - day * kSecondsPerDay);
    putTwoDigits(&text_[11], second / 3600);
    putTwoDigits(&text_[14], second / 60 % 60);
    putTwoDigits(&text_[17], second % 60);
  }
  std::memcpy(out, text_.data(), text_.size());
}

void appendEscapedCsvText(std::string& out, std::string_view text) {
  StringSink sink(out);
  putText(sink, bytesOf(text), TextForm::Decoded);
}

std::string escapeCsvText(const Utf8Text& text) {
  std::string out;
  appendEscapedCsvText(out, text.view());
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

bool CsvRowWriter::open(const std::string& path) {
  file_.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
  failed_ = false;
  used_ = 0;
  return file_.is_open();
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
  if (bytes > 0) {
    file_.write(buffer_.get(), static_cast<std::streamsize>(bytes));
    std::memmove(buffer_.get(), buffer_.get() + bytes, used_ - bytes);
    used_ -= bytes;
  }
  if (!file_) failed_ = true;
}

bool CsvRowWriter::close() {
  if (!file_.is_open()) return !failed_;
  writeOut(used_);
  file_.flush();
  if (!file_) failed_ = true;
  file_.close();
  if (!file_) failed_ = true;
  return !failed_;
}
