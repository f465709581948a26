/*
 * Exercises the file helpers against real temporary folders, from temporary names and atomic
 * replacement to listing, wildcard matching and name checks. The write tests look at the folder as
 * well as the return value: Names lists what is left on disk, so a stray temporary file shows up
 * as an extra entry. Each test that touches the disk makes its own TempDir, so no test depends on
 * another's files. Failures are expected as false, nullopt or a null writer, with text in the
 * optional error argument.
 */
#include "engine/io/files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/safe_name.h"
#include "testing/temp_dir.h"

namespace vorta::io {
namespace {

using testing_support::TempDir;

// Lists one level only, files and folders alike, by bare name.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    out.push_back(e.path().filename().string());
  }
  // Directory iteration has no defined order, so sorting is what lets callers compare whole lists
  // or rely on an index.
  std::sort(out.begin(), out.end());
  return out;
}

// A view, not a copy: the characters must outlive the span. The callers pass string literals,
// which last for the whole run.
std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(TempName, SitsBesideTheTargetWithARandomHexSuffix) {
  const std::string a = MakeTempName("folder/list.json");
  const std::string b = MakeTempName("folder/list.json");
  EXPECT_NE(a, b);
  // The suffix is ".~" plus 16 hex digits, and the folder part stays in front, so the temporary
  // file lands in the target's own folder.
  ASSERT_EQ(a.size(), std::string("folder/list.json.~").size() + 16);
  EXPECT_EQ(a.rfind("folder/list.json.~", 0), 0u);
  EXPECT_TRUE(IsTempName(a));
  const std::string name = std::filesystem::path(a).filename().string();
  EXPECT_NE(name.front(), '_');
  for (const char* ending : {".tmp", ".temp", ".unpack"}) {
    EXPECT_FALSE(name.ends_with(ending)) << ending;
  }
  // Near misses, each breaking one part of the form: no ".~" at all, two digits instead of 16, no
  // dot before the tilde, and upper-case hex.
  for (const char* other : {"x.tmp", "x.~12", "x~0123456789abcdef", "x.~0123456789ABCDEF"}) {
    EXPECT_FALSE(IsTempName(other)) << other;
  }
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = (dir / "list.json").string();
  ASSERT_TRUE(WriteAllText(path, "old"));
  ASSERT_TRUE(WriteAllText(path, "new"));
  EXPECT_EQ(dir.Read("list.json"), "new");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"list.json"});
  // Empty content is a valid write: the file still exists with length 0, where a missing file
  // would give nullopt.
  ASSERT_TRUE(WriteAllBytes(path, {}));
  EXPECT_EQ(FileLength(path), 0);
}

TEST(AtomicWrite, InterruptedBeforeRenameLeavesTheOldFile) {
  TempDir dir;
  const std::string path = (dir / "list.json").string();
  ASSERT_TRUE(WriteAllText(path, "old"));

  // The process dies after writing the temporary file but before the rename.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, because a failed expectation here would be recorded
  // only in the child's copy of the test state.
  if (child == 0) {
    auto writer = AtomicFileWriter::Begin(path);
    if (!writer) _exit(1);
    writer->Stream().Write(AsBytes("new content"));
    writer->Stream().Flush();
    _exit(0);  // no destructors, no rename
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so a normal exit is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.Read("list.json"), "old");
  const auto names = Names(dir);
  // Two entries are expected, the target and the child's temporary file. "list.json" is a prefix
  // of the temporary name and so sorts first, which makes names[1] the leftover.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(IsTempName(names[1])) << names[1];  // the leftover is recognisable for a sweep

  // In-process: a writer dropped without Commit removes its temporary file.
  {
    auto writer = AtomicFileWriter::Begin(path);
    ASSERT_NE(writer, nullptr);
    writer->Stream().Write(AsBytes("abandoned"));
    EXPECT_TRUE(FileExists(writer->TempPath()));
  }
  EXPECT_EQ(dir.Read("list.json"), "old");
  // Still two: the target and the child's leftover. A third name would mean the dropped writer had
  // left its own file behind.
  EXPECT_EQ(Names(dir).size(), 2u);
}

TEST(AtomicWrite, FailuresReportAndCleanUp) {
  TempDir dir;
  std::string error;
  // The folder is missing: nothing is created.
  EXPECT_FALSE(WriteAllText((dir / "missing/x.txt").string(), "x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(DirectoryExists((dir / "missing").string()));

  // The rename fails (a non-empty folder holds the name): the temporary file is removed.
  dir.Write("busy/inner.txt", "keep");
  // Cleared so that the text from the first failure cannot satisfy the next check.
  error.clear();
  EXPECT_FALSE(WriteAllText((dir / "busy").string(), "x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Names(dir), std::vector<std::string>{"busy"});
  EXPECT_EQ(dir.Read("busy/inner.txt"), "keep");

  // Commit twice is refused.
  auto writer = AtomicFileWriter::Begin((dir / "once.txt").string());
  ASSERT_NE(writer, nullptr);
  // Nothing was written to the stream; committing an untouched writer still succeeds.
  EXPECT_TRUE(writer->Commit());
  EXPECT_FALSE(writer->Commit(&error));
}

TEST(Files, ReadAppendLengthAndDelete) {
  TempDir dir;
  const std::string path = (dir / "log.txt").string();
  std::string error;
  // A missing file reads as nullopt, which keeps it distinct from an empty one.
  EXPECT_EQ(ReadAllBytes(path, &error), std::nullopt);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(FileLength(path), std::nullopt);

  // The first append creates the file, the second adds to its end, giving "abc" and length 3.
  ASSERT_TRUE(AppendAllText(path, "a"));
  ASSERT_TRUE(AppendAllText(path, "bc"));
  EXPECT_EQ(ReadAllText(path), "abc");
  EXPECT_EQ(FileLength(path), 3);
  EXPECT_EQ(ReadAllBytes(path), (std::vector<uint8_t>{'a', 'b', 'c'}));

  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(FileExists(path));
  // True means that no file is left at the path, not that this call removed one.
  EXPECT_TRUE(DeleteFile(path));        // already gone
  EXPECT_FALSE(DeleteFile(dir.str()));  // a folder is not deleted as a file
  EXPECT_EQ(FileLength(dir.str()), std::nullopt);
}

TEST(Files, FoldersMoveAndCopy) {
  TempDir dir;
  const std::string nested = (dir / "a/b/c").string();
  EXPECT_TRUE(CreateDirectories(nested));
  EXPECT_TRUE(CreateDirectories(nested));  // exists already
  EXPECT_TRUE(DirectoryExists(nested));
  dir.Write("file", "f");
  // A plain file already holds the name, so success here would promise a folder that is not there.
  EXPECT_FALSE(CreateDirectories((dir / "file").string()));
  std::string folder_error;
  // 300 characters exceed the 255 bytes that common file systems allow for one name.
  EXPECT_FALSE(CreateDirectories((dir / std::string(300, 'n')).string(), &folder_error));
  EXPECT_FALSE(folder_error.empty()) << "a name too long is an error, not an exception";

  dir.Write("src.txt", "source");
  dir.Write("dst.txt", "old");
  EXPECT_TRUE(CopyFile((dir / "src.txt").string(), (dir / "copy.txt").string()));
  EXPECT_EQ(dir.Read("copy.txt"), "source");
  EXPECT_TRUE(MoveReplace((dir / "src.txt").string(), (dir / "dst.txt").string()));
  EXPECT_EQ(dir.Read("dst.txt"), "source");
  EXPECT_FALSE(FileExists((dir / "src.txt").string()));

  std::string error;
  // The source was moved away above, so there is nothing left to move.
  EXPECT_FALSE(MoveReplace((dir / "src.txt").string(), (dir / "x").string(), &error));
  // A file cannot take the place of folder "a", and the refused move must leave its source intact,
  // as the next line checks.
  EXPECT_FALSE(MoveReplace((dir / "dst.txt").string(), (dir / "a").string(), &error));
  EXPECT_EQ(dir.Read("dst.txt"), "source");
  EXPECT_FALSE(CopyFile((dir / "none").string(), (dir / "y").string()));
  // A failed copy must not leave an empty target behind.
  EXPECT_FALSE(FileExists((dir / "y").string()));

  // Moving works on folders too, and the whole tree below comes along.
  EXPECT_TRUE(MoveReplace((dir / "a").string(), (dir / "moved").string()));
  EXPECT_TRUE(DirectoryExists((dir / "moved/b/c").string()));
  EXPECT_TRUE(DeleteRecursive((dir / "moved").string()));
  EXPECT_FALSE(DirectoryExists((dir / "moved").string()));
  EXPECT_TRUE(DeleteRecursive((dir / "moved").string()));  // already gone

  const auto free_mb = FreeSpaceMB(dir.str());
  ASSERT_TRUE(free_mb.has_value());
  EXPECT_GE(*free_mb, 0);
  // The path has to exist; free space is not looked up through the nearest existing parent.
  EXPECT_EQ(FreeSpaceMB((dir / "no/such/folder").string()), std::nullopt);
}

TEST(Files, ListFilesByPattern) {
  TempDir dir;
  for (const char* rel : {"a.txt", "b.bin", "noext", "sub/c.txt", "sub/deep/d.txt", "sub/e.TXT"}) {
    dir.Write(rel, "x");
  }
  const std::string root = dir.str();
  // Strips the root and the slash after it, so expectations can be written as relative paths. It
  // needs a root without a trailing slash.
  auto rel = [&](const std::vector<std::string>& full) {
    std::vector<std::string> out;
    for (const auto& f : full) out.push_back(f.substr(root.size() + 1));
    return out;
  };
  using V = std::vector<std::string>;
  // The pattern is applied to the file name at any depth and respects case, so "sub/e.TXT" is left
  // out. The expected order is sorted by path.
  EXPECT_EQ(rel(ListFiles(root, "*.txt")), (V{"a.txt", "sub/c.txt", "sub/deep/d.txt"}));
  // "*.*" selects files without a dot as well, hence "noext".
  EXPECT_EQ(rel(ListFiles(root, "*.*")),
            (V{"a.txt", "b.bin", "noext", "sub/c.txt", "sub/deep/d.txt", "sub/e.TXT"}));
  // With false as third argument the search stays in the root folder.
  EXPECT_EQ(rel(ListFiles(root, "*", false)), (V{"a.txt", "b.bin", "noext"}));
  EXPECT_TRUE(ListFiles((dir / "missing").string()).empty());

  // Asked for errors: a missing root is still just empty, a root that cannot be listed is an
  // error rather than an empty (partial) list.
  std::string error;
  EXPECT_TRUE(ListFiles((dir / "missing").string(), "*", true, &error).empty());
  EXPECT_EQ(error, "");
  EXPECT_TRUE(ListFiles(root + "/a.txt", "*", true, &error).empty());
  EXPECT_NE(error.find("cannot list"), std::string::npos) << error;

  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // A pattern must cover the whole name: "a*b*c" fails on "abcd" because the "d" is left over. "?"
  // takes exactly one character, so "ac" fails, while the two-byte UTF-8 letter in "\xC3\xA9.txt"
  // counts as one. An empty pattern does not match "x", but "*" matches an empty name.
  const Case cases[] = {
      {"abc", "*", true},
      {"abc", "a*c", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abc.txt", "*.txt", true},
      {"abc.txt.bak", "*.txt", false},
      {"a.b.txt", "*.*.txt", true},
      {"", "*", true},
      {"x", "", false},
      {"\xC3\xA9.txt", "?.txt", true},
      {"aXbXc", "a*b*c", true},
      {"abcd", "a*b*c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
  }
}

TEST(SafeName, AcceptsPlainRelativeNamesOnly) {
  struct Case {
    // A std::string rather than a char pointer, because one case holds a zero byte that would
    // otherwise end the name after "a".
    std::string name;
    bool safe;
  };
  // Backslashes and drive prefixes are refused on any platform, although a POSIX file system would
  // accept them as ordinary characters. "." and ".." are refused only as whole segments.
  const Case cases[] = {
      {"a", true},
      {"folder/file.vorta3d", true},
      {"a/b/c.txt", true},
      {"..a/b..", true},  // dots inside a segment are fine
      {".hidden", true},
      {"", false},
      {"/etc/passwd", false},
      {"..", false},
      {".", false},
      {"../x", false},
      {"a/../x", false},
      {"a/./x", false},
      {"a/..", false},
      {"a\\b", false},
      {"C:x", false},
      {"c:/x", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeRelativeName(c.name), c.safe) << c.name;
    // A plain file name is a safe name without folders.
    EXPECT_EQ(IsPlainFileName(c.name), c.safe && c.name.find('/') == std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace vorta::io
