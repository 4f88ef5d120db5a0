// zandrel-recover, run in scratch folders: what it writes to
// zandrel-recovered.csv and stdout, its command line, and that it fails as
// the export does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/store_builder.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Two blocks of entries; the second is cut from the chain when `cut`.
StoreBuilder twoBlockStore(StoreLayout layout, bool cut) {
  StoreBuilder store(layout);
  const uint32_t hello = store.addRecord("hello, \"you\"", 1);
  const uint32_t bye = store.addRecord("bye\r\nnow", 2);
  const std::vector<uint32_t> at = store.chainBlocks(
      {{{hello, 1000000000, 7, "Ann"}, {bye, 1000000060, 8, "Bob"}},
       {{bye, 1000000120, 9, "Cy"}, {hello, 1000000180, 10, "Dee"}, {bye, 1000000240, 11, "Eve"}}},
      {0, 1});
  if (cut) store.setNextBlock(at[0], 0);
  return store;
}

// The export's file of the whole store is the export's file of the cut one
// followed by the recovered file: the same lines, byte for byte.
TEST(Recover, WritesWhatTheChainLostInTheExportFormat) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    const std::vector<std::string> switches = layout == StoreLayout::Legacy
                                                  ? std::vector<std::string>{"/old"}
                                                  : std::vector<std::string>{};
    SCOPED_TRACE(switches.empty() ? "current" : "legacy");
    ScopedTempDir whole;
    twoBlockStore(layout, false).writeFiles(whole.path());
    ASSERT_EQ(0, runExportProgram(whole.path(), switches).status);
    ScopedTempDir cut;
    const StoreBuilder cutStore = twoBlockStore(layout, true);
    cutStore.writeFiles(cut.path());
    ASSERT_EQ(0, runExportProgram(cut.path(), switches).status);

    const ProgramRun result = runRecoverProgram(cut.path(), switches);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_NE(std::string::npos, result.out.find("The chain holds 1 block and 2 entries"))
        << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find("Found outside the chain: 3 entries in 1 place, written to "
                              "zandrel-recovered.csv.\n"
                              "  1 block links to no other (3 entries)\n"
                              "The places:\n"
                              "  at byte "))
        << result.out;
    EXPECT_EQ(readFile(whole / "zandrel.csv"),
              readFile(cut / "zandrel.csv") + readFile(cut / "zandrel-recovered.csv"));
    // The store is only read.
    EXPECT_EQ(cutStore.index(), readFile(cut / (StoreBuilder::baseName(layout) + ".idx")));
    EXPECT_EQ(cutStore.data(), readFile(cut / (StoreBuilder::baseName(layout) + ".dat")));
  }
}

TEST(Recover, UndamagedStoreGivesAnEmptyFile) {
  ScopedTempDir dir;
  twoBlockStore(StoreLayout::Current, false).writeFiles(dir.path());
  const ProgramRun result = runRecoverProgram(dir.path());
  EXPECT_EQ(0, result.status);
  const std::string folder = fs::canonical(dir.path()).string();
  EXPECT_EQ("Store folder: " + folder + "\nOutput folder: " + folder +
                "\n"
                "The chain holds 2 blocks and 5 entries: what zandrel-export writes.\n"
                "It ends at a block that links to no other.\n"
                "Found outside the chain: no entries.\n"
                "No signs of damage.\n",
            result.out);
  EXPECT_EQ("", readFile(dir / "zandrel-recovered.csv"));
}

// A store that cannot be loaded fails with the export's line and status, and
// a recovered file that is a link to a store file is refused, never emptied.
TEST(Recover, FailsAsTheExportDoes) {
  const struct {
    const char* name;
    void (*prepare)(const fs::path& dir);
  } cases[] = {
      {"no index", [](const fs::path&) {}},
      {"no data file",
       [](const fs::path& dir) {
         twoBlockStore(StoreLayout::Current, true).writeFiles(dir);
         fs::remove(dir / "zandrel5.dat");
       }},
      {"empty index",
       [](const fs::path& dir) {
         twoBlockStore(StoreLayout::Current, true).writeFiles(dir);
         writeFile(dir / "zandrel5.idx", "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.prepare(dir.path());
    const ProgramRun exported = runExportProgram(dir.path());
    const ProgramRun recovered = runRecoverProgram(dir.path());
    EXPECT_NE(0, recovered.status);
    EXPECT_EQ(exported.status, recovered.status);
    EXPECT_EQ(exported.err, recovered.err);
    EXPECT_EQ("", recovered.out);
    EXPECT_FALSE(fs::exists(dir / "zandrel-recovered.csv"));
  }

  ScopedTempDir dir;
  const StoreBuilder store = twoBlockStore(StoreLayout::Current, true);
  store.writeFiles(dir.path());
  fs::create_symlink("zandrel5.idx", dir / "zandrel-recovered.csv");
  const ProgramRun result = runRecoverProgram(dir.path());
  EXPECT_EQ(255, result.status);
  EXPECT_EQ("unable to open zandrel-recovered.csv\n", result.err);
  EXPECT_EQ(store.index(), readFile(dir / "zandrel5.idx"));
}

// A store folder, a folder to run the program in and an output folder, side
// by side in a scratch folder. `root` is the scratch folder's canonical path,
// as the report names it.
struct Folders {
  explicit Folders(const std::string& storeName = "store", const std::string& outName = "out")
      : store(root / storeName), out(root / outName) {
    for (const fs::path& folder : {store, elsewhere, out}) fs::create_directory(folder);
    twoBlockStore(StoreLayout::Current, true).writeFiles(store);
  }

  ScopedTempDir scratch;
  fs::path root = fs::canonical(scratch.path());
  fs::path store;
  fs::path elsewhere = root / "elsewhere";
  fs::path out;
};

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> kStoreFiles{"zandrel5.dat", "zandrel5.idx"};

// What the recovery writes for the store of Folders, run in its folder.
std::string recoveredInPlace() {
  ScopedTempDir dir;
  twoBlockStore(StoreLayout::Current, true).writeFiles(dir.path());
  runRecoverProgram(dir.path());
  return readFile(dir / "zandrel-recovered.csv");
}

// The run recovered the store of `folders` into its output folder, named
// both folders first in its report, and wrote nowhere else.
void expectRecoveredIntoOutput(const Folders& folders, const ProgramRun& run) {
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  const std::string named = "Store folder: " + folders.store.string() +
                            "\nOutput folder: " + folders.out.string() + "\nThe chain holds ";
  EXPECT_EQ(named, run.out.substr(0, named.size()));
  const std::string recovered = readFile(folders.out / "zandrel-recovered.csv");
  EXPECT_NE("", recovered);
  EXPECT_EQ(recoveredInPlace(), recovered);
  EXPECT_EQ(kStoreFiles, namesIn(folders.store));
  EXPECT_EQ(std::vector<std::string>{}, namesIn(folders.elsewhere));
}

TEST(Recover, ReadsTheStoreWhereItLiesAndWritesWhereAsked) {
  const std::string unusual = "my store \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
  const struct {
    const char* name;
    std::string storeName;
    std::string outName;
    const char* runIn;
    std::vector<std::string> (*arguments)(const Folders&, const std::string& storeName);
  } cases[] = {
      {"relative", "store", "out", "elsewhere",
       [](const Folders&, const std::string&) {
         return std::vector<std::string>{"-o", "../out", "../store"};
       }},
      {"absolute", "store", "out", "elsewhere",
       [](const Folders& f, const std::string&) {
         return std::vector<std::string>{f.store.string(), "--output", f.out.string()};
       }},
      {"spaces and characters beyond ASCII", unusual, "out \xC3\xBC", "elsewhere",
       [](const Folders&, const std::string& storeName) {
         return std::vector<std::string>{"../" + storeName + "/", "--output=../out \xC3\xBC"};
       }},
      {"a name that starts with -", "-store", "out", ".",
       [](const Folders&, const std::string&) {
         return std::vector<std::string>{"-o", "out", "--", "-store"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Folders folders(c.storeName, c.outName);
    const ProgramRun run =
        runRecoverProgram(folders.root / c.runIn, c.arguments(folders, c.storeName));
    expectRecoveredIntoOutput(folders, run);
  }
}

// The report names the folders the files were opened in: "link/.." is where
// the link leads, then up, not the folder the link lies in.
TEST(Recover, NamesTheFoldersItReallyUsed) {
  ScopedTempDir dir;
  for (const char* folder : {"real/store/sub", "real/out/sub", "here"}) {
    fs::create_directories(dir / folder);
  }
  twoBlockStore(StoreLayout::Current, true).writeFiles(dir / "real/store");
  fs::create_directory_symlink("../real/store/sub", dir / "here/s");
  fs::create_directory_symlink("../real/out/sub", dir / "here/o");
  const ProgramRun run = runRecoverProgram(dir / "here", {"-o", "o/..", "s/.."});
  EXPECT_EQ(0, run.status);
  const fs::path real = fs::canonical(dir / "real");
  const std::string named = "Store folder: " + (real / "store").string() +
                            "\nOutput folder: " + (real / "out").string() + "\n";
  EXPECT_EQ(named, run.out.substr(0, named.size()));
  EXPECT_TRUE(fs::exists(dir / "real/out/zandrel-recovered.csv"));
}

// The first of `candidates` that exists, or an empty path.
fs::path firstThere(std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates) {
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

// The recovery of Folders' store into its output folder, from the folder to
// run in, as the command to run through another program.
const std::vector<std::string> kRecoverCommand{ZANDREL_RECOVER_PATH, "-o", "../out", "../store"};

// Runs `program` with `argv` (its name first) and then `command`, from the
// folder to run in.
ProgramRun runThrough(const Folders& folders, const fs::path& program,
                      std::vector<std::string> argv, const std::vector<std::string>& command) {
  argv.insert(argv.end(), command.begin(), command.end());
  RunSettings settings;
  settings.program = program;
  return runProgram(folders.elsewhere, argv, settings);
}

// Permission bits that forbid writing in the store's folder. They do not
// stop a user with the capability to pass them, such as root: the program
// then runs with its capabilities dropped, as the folders' owner.
TEST(Recover, StoreInAFolderItMayNotWrite) {
  const Folders folders;
  const fs::perms read = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms search = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  for (const std::string& name : kStoreFiles) fs::permissions(folders.store / name, read);
  fs::permissions(folders.store, read | search);
  // Writable again on the way out, so that the scratch folder can be removed.
  const struct Restore {
    const fs::path& folder;
    ~Restore() {
      std::error_code ignored;
      fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ignored);
    }
  } restore{folders.store};

  if (access(folders.store.c_str(), W_OK) != 0) {
    expectRecoveredIntoOutput(folders,
                              runRecoverProgram(folders.elsewhere, {"-o", "../out", "../store"}));
    return;
  }
  const fs::path setpriv = firstThere({"/usr/bin/setpriv", "/bin/setpriv"});
  if (setpriv.empty()) GTEST_SKIP() << "permissions do not stop this user, and there is no setpriv";
  const std::vector<std::string> withoutCapabilities{"setpriv", "--bounding-set=-all",
                                                     "--inh-caps=-all"};
  if (runThrough(folders, setpriv, withoutCapabilities, {"/bin/sh", "-c", "test ! -w ../store"})
          .status != 0) {
    GTEST_SKIP() << "permissions do not stop this user, and setpriv cannot drop its capabilities";
  }
  expectRecoveredIntoOutput(folders,
                            runThrough(folders, setpriv, withoutCapabilities, kRecoverCommand));
}

// The careful way to read a failing disk: its image mounted read-only. Only
// where the machine lets the test mount (root, mount namespaces).
TEST(Recover, StoreOnAReadOnlyMount) {
  const Folders folders;
  const fs::path unshare = firstThere({"/usr/bin/unshare", "/bin/unshare"});
  if (unshare.empty()) GTEST_SKIP() << "no unshare, to mount the store's folder read-only";
  // The store's folder mounted read-only over itself, in a mount namespace
  // of the run's own: the system's mounts stay as they are.
  const std::vector<std::string> readOnlyStore{
      "unshare",
      "--mount",
      "/bin/sh",
      "-c",
      "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
      folders.store.string()};
  if (runThrough(folders, unshare, readOnlyStore, {"/bin/sh", "-c", "! touch ../store/probe"})
          .status != 0) {
    GTEST_SKIP() << "no read-only bind mount here: it needs root and mount namespaces";
  }
  expectRecoveredIntoOutput(folders, runThrough(folders, unshare, readOnlyStore, kRecoverCommand));
}

// Misuse and --help or --version are answered before anything is read or
// written, here in a store's folder that a recovery would write to; so is an
// output folder that is not there.
TEST(Recover, AnswersItsCommandLine) {
  const std::string hint = "try 'zandrel-recover --help'\n";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string outFirstLine;
    std::string err;
  } cases[] = {
      {"help",
       {"--help"},
       0,
       "usage: zandrel-recover [--old] [-o DIR | --output DIR] [STORE]\n",
       ""},
      {"version",
       {"-o", "../out", "--version"},
       0,
       std::string("zandrel-recover ") + ZANDREL_VERSION + "\n",
       ""},
      {"unknown option", {"-o", "../out", "--bogus"}, 2, "", "unknown option '--bogus'\n" + hint},
      {"second STORE",
       {".", "-o", "../out", "."},
       2,
       "",
       "more than one store folder: '.' and '.'\n" + hint},
      {"missing DIR", {".", "-o"}, 2, "", "option '-o' needs a folder\n" + hint},
      {"DIR not there", {"-o", "../missing", "."}, 255, "", "unable to open folder ../missing\n"},
      {"STORE not there",
       {"../nowhere", "-o", "../out"},
       255,
       "",
       "unable to open ../nowhere/zandrel5.idx\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Folders folders;
    const ProgramRun run = runRecoverProgram(folders.store, c.arguments);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.outFirstLine, run.out.substr(0, run.out.find('\n') + 1));
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(kStoreFiles, namesIn(folders.store));
    EXPECT_EQ(std::vector<std::string>{}, namesIn(folders.out));
  }
}

// zandrel-recovered.csv in the output folder is another name of a store
// file of either layout: refused, whatever path leads to it, and both stores
// stay as they were.
TEST(Recover, RefusesAStoreFileAsOutputThroughAnyPath) {
  const struct {
    const char* name;
    void (*link)(const Folders& folders);
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {"a symbolic link in the store's own folder",
       [](const Folders& f) {
         fs::create_symlink("zandrel5.idx", f.store / "zandrel-recovered.csv");
       },
       {"-o", "../store", "../store"},
       "unable to open ../store/zandrel-recovered.csv\n"},
      {"a hard link, through a link to the store's folder",
       [](const Folders& f) {
         fs::create_hard_link(f.store / "zandrel5.dat", f.store / "zandrel-recovered.csv");
         fs::create_directory_symlink(f.store, f.root / "linked");
       },
       {"../store", "--output", "../linked"},
       "unable to open ../linked/zandrel-recovered.csv\n"},
      {"a symbolic link in another folder",
       [](const Folders& f) {
         fs::create_symlink(f.store / "zandrel5.idx", f.out / "zandrel-recovered.csv");
       },
       {"-o", "../elsewhere/../out", "../store"},
       "unable to open ../elsewhere/../out/zandrel-recovered.csv\n"},
      // The store of the layout not recovered is a store all the same.
      {"a symbolic link to the legacy store beside the current one",
       [](const Folders& f) {
         fs::create_symlink("zandrel.dat", f.store / "zandrel-recovered.csv");
       },
       {"-o", "../store", "../store"},
       "unable to open ../store/zandrel-recovered.csv\n"},
      {"a hard link to the current store while the legacy one is recovered",
       [](const Folders& f) {
         fs::create_hard_link(f.store / "zandrel5.idx", f.out / "zandrel-recovered.csv");
       },
       {"/old", "-o", "../out", "../store"},
       "unable to open ../out/zandrel-recovered.csv\n"},
  };
  const StoreBuilder stores[] = {twoBlockStore(StoreLayout::Current, true),
                                 twoBlockStore(StoreLayout::Legacy, true)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Folders folders;
    stores[1].writeFiles(folders.store);
    c.link(folders);
    const ProgramRun run = runRecoverProgram(folders.elsewhere, c.arguments);
    EXPECT_EQ(255, run.status);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ("", run.out);
    for (const StoreBuilder& store : stores) {
      const std::string base = StoreBuilder::baseName(store.layout());
      EXPECT_EQ(store.index(), readFile(folders.store / (base + ".idx")));
      EXPECT_EQ(store.data(), readFile(folders.store / (base + ".dat")));
    }
  }
}

}  // namespace
