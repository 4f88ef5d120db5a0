#include "driver/store_files.h"

#include <optional>
#include <vector>

#include "store/file_identity.h"
#include "store/file_path.h"

const char* storeBaseName(StoreLayout layout) {
  return layout == StoreLayout::Legacy ? "zandrel" : "zandrel5";
}

std::filesystem::path fileIn(std::string_view folder, std::string_view fileName) {
  return pathFromUtf8(folder) / pathFromUtf8(fileName);
}

int failRun(std::ostream& err, const std::string& line) {
  err << line << '\n';
  err.flush();
  return -1;
}

int loadStore(std::string_view folder, StoreLayout layout, ByteBuffer& indexBuffer,
              ByteBuffer& dataBuffer, std::ostream& err) {
  const std::string base = storeBaseName(layout);
  const std::filesystem::path indexPath = fileIn(folder, base + ".idx");
  if (indexBuffer.loadFile(indexPath) == 0)
    return failRun(err, "unable to open " + utf8Of(indexPath));
  const std::filesystem::path dataPath = fileIn(folder, base + ".dat");
  if (dataBuffer.loadFile(dataPath) == 0) return failRun(err, "unable to open " + utf8Of(dataPath));
  return 0;
}

int openOutputCsv(CsvRowWriter& csv, const std::filesystem::path& path,
                  std::string_view storeFolder, const ByteBuffer& indexBuffer,
                  const ByteBuffer& dataBuffer, std::ostream& err) {
  // The guard compares the files themselves, not their names: it holds
  // through any path, link or folder. The loaded files count as they were
  // opened; the others as they are now, before the output is opened.
  std::vector<std::optional<FileIdentity>> storeFiles = {indexBuffer.loadedFrom(),
                                                         dataBuffer.loadedFrom()};
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    const std::string base = storeBaseName(layout);
    for (const char* extension : {".idx", ".dat"})
      storeFiles.push_back(identityOfPath(fileIn(storeFolder, base + extension)));
  }
  if (!csv.open(path, storeFiles)) return failRun(err, "unable to open " + utf8Of(path));
  return 0;
}
