// Bytes read without copies: memory streams that view bytes they do not own, and files mapped
// into memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/core/stream.h"
#include "platform/os/mapped_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// A view stream reads, seeks and hands out its unread bytes at the viewed addresses without
// copying them.
TEST(MemoryStreamView, ReadsAndSeeksInPlace) {
  const Bytes bytes{1, 2, 3, 4, 5};
  TMemoryStream stream(TByteView{bytes});
  EXPECT_TRUE(stream.IsView());
  EXPECT_EQ(stream.Bytes().data(), bytes.data());
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(stream.ReadByte(), 1);
  // Seeking -1 from the end lands on the last byte, and after reading it the next Read of 2 bytes
  // returns 0.
  stream.Seek(-1, TSeekOrigin::soEnd);
  EXPECT_EQ(stream.ReadByte(), 5);
  uint8_t rest[2];
  EXPECT_EQ(stream.Read(rest, 2), 0u);  // at the end
  stream.SetPosition(3);
  EXPECT_EQ(stream.Unread().data(), bytes.data() + 3);
  EXPECT_TRUE(stream.IsView());  // nothing above copied
}

// Every change, or any hand-out of the block for writing, copies the view first: the viewed
// bytes never change.
TEST(MemoryStreamView, CopiesBeforeEveryChange) {
  struct Case {
    const char* what;
    void (*change)(TMemoryStream&);
    Bytes after;
  };
  // Each case changes a stream that views {1, 2, 3}. Every case must leave the stream owning a
  // copy with the listed contents, while the original vector stays {1, 2, 3}.
  const Case cases[] = {
      {"Write", [](TMemoryStream& s) { s.SetPosition(1), s.WriteByte(9); }, {1, 9, 3}},
      {"Write past the end",
       [](TMemoryStream& s) { s.SetPosition(3), s.WriteByte(9); },
       {1, 2, 3, 9}},
      {"SetSize", [](TMemoryStream& s) { s.SetSize(2); }, {1, 2}},
      {"Reserve", [](TMemoryStream& s) { s.Reserve(100); }, {1, 2, 3}},
      {"MutableBytes", [](TMemoryStream& s) { s.MutableBytes()[0] = 7; }, {7, 2, 3}},
      {"Memory", [](TMemoryStream& s) { s.Memory()[2] = 7; }, {1, 2, 7}},
      {"Storage", [](TMemoryStream& s) { s.Storage().push_back(4); }, {1, 2, 3, 4}},
      {"Clear", [](TMemoryStream& s) { s.Clear(); }, {}},
  };
  for (const Case& c : cases) {
    const Bytes bytes{1, 2, 3};
    // The keeper's use count falling back to 1 shows that the stream released its own reference
    // once it copied.
    auto keeper = std::make_shared<int>(0);
    TMemoryStream stream(TByteView(bytes, keeper));
    c.change(stream);
    EXPECT_FALSE(stream.IsView()) << c.what;
    EXPECT_EQ(stream.Keeper(), nullptr) << c.what;  // the view's keeper is let go
    EXPECT_EQ(keeper.use_count(), 1) << c.what;
    EXPECT_EQ(Bytes(stream.Bytes().begin(), stream.Bytes().end()), c.after) << c.what;
    EXPECT_EQ(bytes, (Bytes{1, 2, 3})) << c.what;
  }
}

TEST(MemoryStreamView, KeepsItsKeeperAlive) {
  // After owner is reset, the stream holds the only reference, so the bytes live exactly as long
  // as the stream.
  auto owner = std::make_shared<Bytes>(Bytes{4, 5, 6});
  const std::weak_ptr<Bytes> watch = owner;
  auto stream = std::make_unique<TMemoryStream>(TByteView(*owner, owner));
  owner.reset();
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(stream->ReadByte(), 4);
  stream.reset();
  EXPECT_TRUE(watch.expired());
}

// Each test gets its own directory under the temp path, named after the test, and removes it at
// the end while ignoring any errors.
class MappedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mapped_file_test_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Writes the bytes to a binary file in the test directory and returns its path. The file is
  // closed when the temporary ofstream ends at the end of the statement.
  fs::path Write(const char* name, const Bytes& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fs::path dir_;
};

TEST_F(MappedFileTest, MapsTheFilesBytes) {
  Bytes bytes(70000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    const char* name;
    Bytes contents;
  };
  // A 70000-byte file, a single byte and an empty file must all map to exactly their contents.
  const Case cases[] = {{"large", bytes}, {"one", {42}}, {"empty", {}}};
  for (const Case& c : cases) {
    const auto mapped = TMappedFile::Open(Write(c.name, c.contents));
    EXPECT_EQ(Bytes(mapped->Bytes().begin(), mapped->Bytes().end()), c.contents) << c.name;
  }
}

TEST_F(MappedFileTest, OutlivesItsStreams) {
  std::unique_ptr<TMemoryStream> stream;
  {
    auto mapped = TMappedFile::Open(Write("kept", {9, 8, 7}));
    // Passing the mapping as the view's keeper keeps it alive after the local pointer goes out of
    // scope.
    stream = std::make_unique<TMemoryStream>(TByteView(mapped->Bytes(), mapped));
  }
  EXPECT_EQ(stream->ReadByte(), 9);
  EXPECT_EQ(stream->Size(), 3);
}

TEST_F(MappedFileTest, Failures) {
  const fs::path three = Write("three", {1, 2, 3});
  struct Case {
    const char* what;
    fs::path path;
    uint64_t maxBytes;
    std::errc expected;
  };
  // Open reports failures as std::system_error carrying a std::errc code. A 3-byte file with a
  // limit of 2 gives file_too_large.
  const Case cases[] = {
      {"missing file", dir_ / "missing", TMappedFile::kMaxBytes,
       std::errc::no_such_file_or_directory},
      {"above the limit", three, 2, std::errc::file_too_large},
#ifndef _WIN32
      {"folder", dir_, TMappedFile::kMaxBytes, std::errc::is_a_directory},
#endif
  };
  for (const Case& c : cases) {
    try {
      (void)TMappedFile::Open(c.path, c.maxBytes);
      ADD_FAILURE() << c.what << " mapped";
    } catch (const std::system_error& error) {
      EXPECT_TRUE(error.code() == c.expected) << c.what << ": " << error.what();
    }
  }
  // The limit is inclusive, so a file whose size equals maxBytes maps.
  EXPECT_EQ(TMappedFile::Open(three, 3)->Bytes().size(), 3u);  // at the limit
}

}  // namespace
