#ifndef DRIVER_STORE_FILES_H_
#define DRIVER_STORE_FILES_H_

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "output/csv_writer.h"
#include "store/byte_buffer.h"
#include "store/store_format.h"

// The files both programs read and write, and the steps they share with
// them. A folder is named as the user gave it, in UTF-8; empty names the
// current folder, whose files are then named bare, as in "zandrel5.idx".

inline constexpr const char* kCsvFileName = "zandrel.csv";
inline constexpr const char* kRecoveredCsvFileName = "zandrel-recovered.csv";

// The store's files are <base>.idx and <base>.dat: "zandrel5" for the
// current layout, "zandrel" for the legacy one.
const char* storeBaseName(StoreLayout layout);

// `fileName` inside `folder`: the path to open, and, through utf8Of, the
// name a failure line shows.
std::filesystem::path fileIn(std::string_view folder, std::string_view fileName);

// failRun writes `line` and a line break to `err` and returns -1; the other
// steps return 0, or failRun's -1 after "unable to open <path>".
int failRun(std::ostream& err, const std::string& line);
// Loads the index file, then, only once it has loaded, the data file of the
// store in `folder`.
int loadStore(std::string_view folder, StoreLayout layout, ByteBuffer& indexBuffer,
              ByteBuffer& dataBuffer, std::ostream& err);
// Opens `path` for `csv`, in the store's folder or any other, refusing a
// file that is one of the loaded store files, or a store file of either
// layout in `storeFolder`, under another name or through another folder (a
// link: emptying it would destroy a store; an upgrade can leave the legacy
// store beside the current one).
int openOutputCsv(CsvRowWriter& csv, const std::filesystem::path& path,
                  std::string_view storeFolder, const ByteBuffer& indexBuffer,
                  const ByteBuffer& dataBuffer, std::ostream& err);

#endif  // DRIVER_STORE_FILES_H_
