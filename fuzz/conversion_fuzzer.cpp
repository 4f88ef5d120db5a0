// The whole conversion in process: an index image and a data image, walked in
// both layouts, every row written by both writers into memory.
//
// Input: a 4-byte little-endian split point, then the index image (that many
// bytes, or all that remain) and the data image (the rest).
//
// Checked: the walk ends; its count equals an independent count of the
// chain's entries and the rows handed on; the CSV lines made straight from
// the stored fields equal those of the decoded rows; ordinals run 1, 2, 3, ...; every
// text keeps the Utf8Text invariants; the CSV document parses back into
// exactly one record of five fields per row, holding the row's values; the
// dump lines are the row's values in order.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "output/csv_line.h"
#include "output/dump_writer.h"
#include "store/byte_buffer.h"
#include "store/message_row.h"
#include "store/store_format.h"
#include "store/walk.h"

namespace {

// A chain whose blocks overlap can make each of up to 4 GiB block offsets
// claim 32,767 entries; inputs past this many rows are skipped, as they only
// repeat what smaller ones reach, ever more slowly.
constexpr uint64_t kMaxRows = 512;

// Bounded little-endian reads over a byte string, written apart from
// ByteBuffer: a read that does not fit gives 0 and does not move.
struct Reader {
  std::string_view bytes;
  size_t at = 0;

  size_t left() const { return bytes.size() - at; }
  uint32_t u32() {
    if (left() < 4) return 0;
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = value * 256 + static_cast<uint8_t>(bytes[at + i]);
    at += 4;
    return value;
  }
  int32_t i16() {
    if (left() < 2) return 0;
    const uint32_t value =
        static_cast<uint8_t>(bytes[at]) + 256u * static_cast<uint8_t>(bytes[at + 1]);
    at += 2;
    return value >= 0x8000 ? static_cast<int32_t>(value) - 0x10000 : static_cast<int32_t>(value);
  }
  void skip(size_t n) {
    if (left() >= n) at += n;
  }
  void seek(size_t p) {
    if (p <= bytes.size()) at = p;
  }
};

// The number of entries of the chain, each block counted once: it ends at
// offset 0, past the index, or at a block already visited.
uint64_t chainEntries(std::string_view index) {
  Reader reader{index};
  reader.seek(64);
  reader.skip(8);
  uint32_t block = reader.u32();
  std::set<uint32_t> visited;
  uint64_t entries = 0;
  while (block != 0 && block <= index.size() && visited.insert(block).second) {
    reader.seek(block);
    const uint32_t next = reader.u32();
    reader.skip(4);
    const int32_t count = reader.i16();
    if (count > 0) entries += static_cast<uint64_t>(count);
    if (entries > kMaxRows) return entries;
    block = next;
  }
  return entries;
}

std::string withoutCr(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r') c = ' ';
  }
  return out;
}

std::string dateText(int64_t timestamp) {
  const auto seconds = static_cast<time_t>(timestamp);
  std::tm parts{};
  FUZZ_CHECK(gmtime_r(&seconds, &parts) != nullptr);
  char text[32];
  const size_t length = std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &parts);
  return std::string(text, length);
}

struct Field {
  std::string text;
  bool quoted;
};
using Record = std::vector<Field>;

// A CSV document: records end in CR LF outside quotes, fields are split by
// commas, a quoted field doubles its quotes. Any other shape is a finding.
std::vector<Record> parseCsv(std::string_view document) {
  std::vector<Record> records;
  size_t i = 0;
  while (i < document.size()) {
    Record record;
    for (;;) {
      Field field{"", false};
      if (document[i] == '"') {
        field.quoted = true;
        ++i;
        for (;;) {
          FUZZ_CHECK(i < document.size());
          if (document[i] != '"') {
            field.text += document[i++];
          } else if (i + 1 < document.size() && document[i + 1] == '"') {
            field.text += '"';
            i += 2;
          } else {
            ++i;
            break;
          }
        }
      } else {
        while (i < document.size() && document[i] != ',' && document[i] != '\r') {
          FUZZ_CHECK(document[i] != '"');
          field.text += document[i++];
        }
      }
      record.push_back(field);
      FUZZ_CHECK(i < document.size());
      if (document[i] == ',') {
        ++i;
        continue;
      }
      FUZZ_CHECK(document.substr(i, 2) == "\r\n");
      i += 2;
      break;
    }
    records.push_back(record);
  }
  return records;
}

void convert(std::string_view index, std::string_view data, StoreLayout layout) {
  const uint64_t expectedRows = chainEntries(index);
  if (expectedRows > kMaxRows) return;

  ByteBuffer indexBuffer;
  ByteBuffer dataBuffer;
  indexBuffer.assign({reinterpret_cast<const uint8_t*>(index.data()), index.size()});
  dataBuffer.assign({reinterpret_cast<const uint8_t*>(data.data()), data.size()});

  std::string csv;
  std::ostringstream dump;
  DumpLineWriter dumpWriter(dump);
  std::string expectedDump;
  std::vector<Record> expectedCsv;
  uint64_t rows = 0;

  const uint64_t count = walkStore(indexBuffer, dataBuffer, layout, [&](const MessageRow& row) {
    FUZZ_CHECK(row.ordinal == ++rows);
    FUZZ_CHECK(row.timestamp >= 0 && row.timestamp <= 0xFFFFFFFFll);
    checkUtf8TextInvariants(row.entryText);
    checkUtf8TextInvariants(row.recordText);
    FUZZ_CHECK(indexBuffer.cursor() <= indexBuffer.size());
    FUZZ_CHECK(dataBuffer.cursor() <= dataBuffer.size());

    appendCsvLine(csv, row);
    expectedCsv.push_back({{dateText(row.timestamp), true},
                           {withoutCr(row.entryText.view()), true},
                           {std::to_string(row.entryNumber), false},
                           {std::to_string(unsigned{row.recordFlag}), false},
                           {withoutCr(row.recordText.view()), true}});

    dumpWriter.writeRow(row);
    expectedDump += std::to_string(row.ordinal) + ' ' + std::to_string(int{row.recordFlag}) + ' ' +
                    std::to_string(row.timestamp) + ' ' + std::to_string(row.entryNumber) + ' ' +
                    std::to_string(row.entryText.charCount()) + ' ' +
                    std::to_string(row.recordText.charCount());
    expectedDump.append(row.entryText.view());
    expectedDump.append(row.recordText.view());
    expectedDump += '\n';
  });

  FUZZ_CHECK(count == rows);
  FUZZ_CHECK(count == expectedRows);

  // The export writes its lines straight from the stored fields; they must
  // be the lines of the decoded rows, byte for byte.
  indexBuffer.assign({reinterpret_cast<const uint8_t*>(index.data()), index.size()});
  dataBuffer.assign({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  std::string storedCsv;
  const uint64_t storedCount =
      walkStoredRows(indexBuffer, dataBuffer, layout,
                     [&](const StoredRow& row) { appendCsvLine(storedCsv, row, layout); });
  FUZZ_CHECK(storedCount == count);
  FUZZ_CHECK(storedCsv == csv);
  FUZZ_CHECK(dump.str() == expectedDump);
  const std::vector<Record> records = parseCsv(csv);
  FUZZ_CHECK(records.size() == count);
  for (size_t r = 0; r < records.size(); ++r) {
    FUZZ_CHECK(records[r].size() == 5);
    for (size_t f = 0; f < 5; ++f) {
      FUZZ_CHECK(records[r][f].quoted == expectedCsv[r][f].quoted);
      FUZZ_CHECK(records[r][f].text == expectedCsv[r][f].text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto images = storeImagesOf(bytes, size);
  if (!images) return 0;
  const auto& [index, data] = *images;
  convert(index, data, StoreLayout::Current);
  convert(index, data, StoreLayout::Legacy);
  return 0;
}
