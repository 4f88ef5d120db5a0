// Micro-benchmarks of the per-row pieces of a conversion.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "output/csv_date.h"
#include "output/csv_escape.h"
#include "output/csv_escape/kernels.h"
#include "output/csv_line.h"
#include "output/csv_writer.h"
#include "store/message_row.h"
#include "store/store_format.h"
#include "store/walk.h"
#include "support/generated_store.h"
#include "support/store_builder.h"
#include "text/utf8_text.h"

namespace {

// Whole copies only, so the result may run past `bytes` but a multi-byte character is not cut: the
// 46-byte ASCII sentence below, repeated to 2000, gives 44 copies, 2024 bytes. `piece` must not be
// empty, or the loop would not end.
std::string repeatTo(const std::string& piece, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

const std::string kShortAscii = "See you at 5pm, ok?";
const std::string kLongAscii = repeatTo("the meeting moved to Friday, bring the notes. ", 2000);
// Mixes ASCII with 2- and 4-byte UTF-8 sequences; the long text below adds 3-byte ones. A 4-byte
// sequence becomes a surrogate pair in UTF-16, so the conversions meet that path too.
const std::string kShortOther =
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, caf\xC3\xA9 \xF0\x9F\x98\x80";
const std::string kLongOther = repeatTo(
    "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xBD\xA0\xE5\xA5\xBD \xC3\xA9t\xC3\xA9 "
    "\xF0\x9F\x8E\x89 ok ",
    2000);

// `which` is not checked and must be 0 to 3. The order here must match kTextNames, or results get
// the wrong label.
const std::string* textFor(int64_t which) {
  static const std::string* const kTexts[] = {&kShortAscii, &kLongAscii, &kShortOther, &kLongOther};
  return kTexts[which];
}
const char* const kTextNames[] = {"short ascii", "long ascii", "short non-ascii", "long non-ascii"};

// One run for each index that textFor accepts.
void textArgs(benchmark::internal::Benchmark* b) {
  for (int64_t i = 0; i < 4; ++i) b->Arg(i);
}

// The UTF-16 input is built before the timed loop. Throughput counts UTF-16 bytes, so the
// 19-character short ASCII text counts as 38; BM_Utf8TextFromBytes counts the same text as 19.
void BM_Utf16ToUtf8(benchmark::State& state) {
  const std::string units = utf8ToUtf16Le(*textFor(state.range(0)));
  const auto* bytes = reinterpret_cast<const uint8_t*>(units.data());
  for (auto _ : state) {
    Utf8Text text = Utf8Text::fromUtf16Le(bytes, static_cast<uint32_t>(units.size()));
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(kTextNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(units.size()));
}
BENCHMARK(BM_Utf16ToUtf8)->Apply(textArgs);

void BM_Utf8TextFromBytes(benchmark::State& state) {
  const std::string& source = *textFor(state.range(0));
  for (auto _ : state) {
    Utf8Text text = Utf8Text::fromBytes(source);
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(kTextNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Utf8TextFromBytes)->Apply(textArgs);

// Rows come in time order, so most dates share the day of the one before.
void BM_FormatCsvDate(benchmark::State& state) {
  int64_t timestamp = 1420070400;
  for (auto _ : state) {
    CsvDate date = formatCsvDate(timestamp);
    benchmark::DoNotOptimize(date);
    // A small step changes the input on each pass while keeping neighbouring timestamps close.
    timestamp += 37;
  }
}
BENCHMARK(BM_FormatCsvDate);

void BM_EscapeCsvText(benchmark::State& state) {
  std::string source = *textFor(state.range(0));
  // Quotes and a line break give even the plain texts something that CSV has to treat specially.
  // These 11 bytes count in the throughput: the short ASCII text is 30 bytes here.
  source += " \"quoted\"\r\n";
  const Utf8Text text = Utf8Text::fromBytes(source);
  for (auto _ : state) {
    std::string escaped = escapeCsvText(text);
    benchmark::DoNotOptimize(escaped);
  }
  state.SetLabel(kTextNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_EscapeCsvText)->Apply(textArgs);

// The conversion of the export's UTF-16 fields, by each way this processor
// can run: the four texts above, and the records of a generated store one
// after the other (the realistic mix of lengths and scripts).
void BM_EscapeUnits(benchmark::State& state) {
  const auto kernel = static_cast<csv_escape::Kernel>(state.range(0));
  std::vector<std::string> texts;
  // The second argument picks one of the four texts by index; 4 stands for the generated records.
  if (state.range(1) < 4) {
    texts.push_back(utf8ToUtf16Le(*textFor(state.range(1))));
  } else {
    const StoreBuilder store = generatedStore(StoreLayout::Current, 20000, 1);
    ByteBuffer index = bufferOf(store.index());
    ByteBuffer data = bufferOf(store.data());
    // The field bytes are copied, because the buffers they lie in end with this branch while the
    // timed loop runs after it.
    walkStoredRows(index, data, StoreLayout::Current, [&texts](const StoredRow& row) {
      texts.emplace_back(reinterpret_cast<const char*>(row.recordField.data()),
                         row.recordField.size());
    });
  }
  size_t bytes = 0;
  size_t room = 0;
  for (const std::string& text : texts) {
    bytes += text.size();
    // One output buffer serves all texts, so it is sized for the longest. A UTF-16 unit takes at
    // most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units): a 20-byte text has 10
    // units and gets 30 bytes plus the slack.
    room = std::max(room, 3 * (text.size() / 2) + csv_escape::kUnitSlack);
  }
  std::string out(room, '\0');
  // Looked up once, outside the loop, so that only the escaping is timed.
  const csv_escape::UnitsKernel escape = csv_escape::runnableKernel(kernel).units;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // The length is in UTF-16 units, hence half the byte size. Each text goes in whole, so each
      // call is a last piece, and each overwrites the output of the one before.
      const csv_escape::Piece piece =
          escape(out.data(), reinterpret_cast<const uint8_t*>(text.data()), text.size() / 2,
                 csv_escape::LastPiece::Yes);
      benchmark::DoNotOptimize(piece.out);
    }
  }
  state.SetLabel(std::string(csv_escape::kernelName(kernel)) + " " +
                 (state.range(1) < 4 ? kTextNames[state.range(1)] : "generated records"));
  // One iteration escapes every text, so `bytes` is their sum.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
// Registers five runs for each available kernel, four texts and the generated records: two kernels
// would give ten runs.
BENCHMARK(BM_EscapeUnits)->Apply([](benchmark::internal::Benchmark* b) {
  for (const csv_escape::Kernel kernel : csv_escape::availableKernels()) {
    for (int64_t text = 0; text < 5; ++text) b->Args({static_cast<int64_t>(kernel), text});
  }
});

// A typical row: a short sender and a record of about the median length.
void BM_CsvLine(benchmark::State& state) {
  MessageRow row;
  row.timestamp = 1420070400;
  row.entryNumber = 123456;
  row.entryText = Utf8Text::fromBytes("Chlo\xC3\xA9");
  row.recordFlag = 1;
  row.recordText = Utf8Text::fromBytes(
      "See you at the \"Blue Door\" at 5pm, caf\xC3\xA9 first? \xF0\x9F\x98\x80");
  std::string out;
  for (auto _ : state) {
    // Emptying the string inside the loop keeps each pass to one line instead of letting the text
    // grow.
    out.clear();
    appendCsvLine(out, row);
    benchmark::DoNotOptimize(out.data());
    ++row.timestamp;
  }
}
BENCHMARK(BM_CsvLine);

// The line as the export writes it, straight from a stored UTF-16 record.
void BM_CsvLineFromStored(benchmark::State& state) {
  const std::string entry = utf8ToUtf16Le("Chlo\xC3\xA9");
  // The cut is by bytes. In the long non-ASCII text, 400 bytes are 11 copies of its 34-byte piece
  // and 26 bytes more, which ends just before a 4-byte sequence, so no character is split. A new
  // length or text needs the same check.
  const std::string record = utf8ToUtf16Le(textFor(state.range(0))->substr(0, 400));
  StoredRow row;
  row.timestamp = 1420070400;
  row.entryNumber = 123456;
  // The row's fields only point into `entry` and `record`, which must therefore outlive the loop.
  row.entryField = {reinterpret_cast<const uint8_t*>(entry.data()), entry.size()};
  row.recordFlag = 1;
  row.recordField = {reinterpret_cast<const uint8_t*>(record.data()), record.size()};
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendCsvLine(out, row, StoreLayout::Current);
    benchmark::DoNotOptimize(out.data());
    ++row.timestamp;
  }
  state.SetLabel(kTextNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_CsvLineFromStored)->Apply(textArgs);

// Every line of a generated store of 20,000 entries, as the export writes
// them (to /dev/null): the realistic mix of lengths and scripts.
void BM_CsvLinesOfGeneratedStore(benchmark::State& state) {
  const auto layout = state.range(0) == 0 ? StoreLayout::Current : StoreLayout::Legacy;
  const StoreBuilder store = generatedStore(layout, 20000, 1);
  ByteBuffer index = bufferOf(store.index());
  ByteBuffer data = bufferOf(store.data());
  CsvRowWriter csv;
  if (!csv.open("/dev/null")) state.SkipWithError("cannot open /dev/null");
  uint64_t lines = 0;
  for (auto _ : state) {
    lines += walkStoredRows(index, data, layout,
                            [&csv, layout](const StoredRow& row) { csv.writeRow(row, layout); });
  }
  csv.close();
  state.SetLabel(layout == StoreLayout::Current ? "current" : "legacy");
  // `lines` already adds up over all iterations, unlike the data size below, which is that of one
  // pass and has to be multiplied.
  state.SetItemsProcessed(static_cast<int64_t>(lines));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(store.data().size()));
}
BENCHMARK(BM_CsvLinesOfGeneratedStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
