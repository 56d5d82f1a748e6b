/*
 * Tests how UTF-8 paths and joined names become the text handed to a system call. The tables of
 * cases for the builder use a fake resolver instead of GetFullPathNameW, so their results depend
 * neither on the machine's current directory nor on the system's normalisation. The last test uses
 * the real resolver and therefore compares just the start and the end of the long path. Failures
 * are checked by the false result together with errno, which is cleared before each such call.
 */
#include "platform/windows/system_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace vorn {
namespace {

// Every drive's current directory is \work, the current drive is C:. No
// normalisation: what the builder makes of separators shows unaltered.
bool fakeFullPath(const WideText& path, WideText* full) {
  const wchar_t* p = path.c_str();
  std::wstring made;
  switch (kindOfPath(p)) {
    case PathKind::kRelative:
      made = std::wstring(L"C:\\work\\") + p;
      break;
    case PathKind::kDriveRelative:
      // For "D:nnn" the first two units keep the drive and the rest goes behind that drive's
      // \work, giving "D:\work\nnn".
      made = std::wstring(p, 2) + L"\\work\\" + (p + 2);
      break;
    case PathKind::kRooted:
      made = std::wstring(L"C:") + p;
      break;
    // Drive-absolute and UNC paths pass through unchanged. The builder does not call the resolver
    // for long forms and device paths.
    default:
      made = p;
      break;
  }
  return full->assign(made.data(), made.size());
}

std::wstring text(const WideText& t) {
  return std::wstring(t.c_str(), t.length);
}

const std::string kLong8(300, 'n');  // one name that alone passes the limit
const std::wstring kLong(300, L'n');

// A drive path of exactly `units` units.
std::string drivePathOf(size_t units) {
  // "C:\" takes three of the units, so `units` must be at least 3; below that the unsigned
  // subtraction would wrap.
  return "C:\\" + std::string(units - 3, 'd');
}

TEST(SystemPath, KindsOfPaths) {
  struct Case {
    const wchar_t* path;
    PathKind kind;
  };
  const Case cases[] = {
      {L"foo\\bar", PathKind::kRelative},     {L"..\\foo", PathKind::kRelative},
      {L"C:foo", PathKind::kDriveRelative},   {L"c:", PathKind::kDriveRelative},
      {L"\\foo", PathKind::kRooted},          {L"/foo", PathKind::kRooted},
      {L"C:\\foo", PathKind::kDriveAbsolute}, {L"z:/foo", PathKind::kDriveAbsolute},
      {L"\\\\server\\share", PathKind::kUnc}, {L"//server/share", PathKind::kUnc},
      {L"\\\\?\\C:\\x", PathKind::kLongForm}, {L"\\\\.\\pipe\\x", PathKind::kDevice},
      {L"//?/C:/x", PathKind::kDevice},       {L"1:foo", PathKind::kRelative},
  };
  for (const Case& c : cases) EXPECT_EQ(kindOfPath(c.path), c.kind) << c.path;
}

TEST(SystemPath, ShortPathsGoAsTheyCameLongOnesInTheLongForm) {
  struct Case {
    std::string path;
    size_t limit;
    std::wstring expected;
  };
  // In the pair of relative names the fake directory adds the 8 units of "C:\work\": 250 + 8 = 258
  // stays short, as it and its NUL are below 260, while 251 + 8 = 259 reaches the limit and gets
  // the prefix.
  const Case cases[] = {
      {"foo/bar", kClassicPathLimit, L"foo/bar"},
      {"foo/" + kLong8, kClassicPathLimit, L"\\\\?\\C:\\work\\foo\\" + kLong},
      {"C:foo", kClassicPathLimit, L"C:foo"},
      {"D:" + kLong8, kClassicPathLimit, L"\\\\?\\D:\\work\\" + kLong},
      {"\\x\\" + kLong8, kClassicPathLimit, L"\\\\?\\C:\\x\\" + kLong},
      {"C:\\x\\y", kClassicPathLimit, L"C:\\x\\y"},
      // Mixed and doubled separators: backslashes only, one at a time.
      {"C:\\x/" + kLong8 + "//y\\/z", kClassicPathLimit, L"\\\\?\\C:\\x\\" + kLong + L"\\y\\z"},
      {"\\\\server\\share\\x", kClassicPathLimit, L"\\\\server\\share\\x"},
      {"\\\\server\\share\\" + kLong8, kClassicPathLimit, L"\\\\?\\UNC\\server\\share\\" + kLong},
      {"//server/share/" + kLong8 + "/x", kClassicPathLimit,
       L"\\\\?\\UNC\\server\\share\\" + kLong + L"\\x"},
      // Long forms and device paths are the caller's own: untouched.
      {"\\\\?\\C:\\x/y.", kClassicPathLimit, L"\\\\?\\C:\\x/y."},
      {"\\\\?\\C:\\" + kLong8, kClassicPathLimit, L"\\\\?\\C:\\" + kLong},
      {"\\\\.\\pipe\\" + kLong8, kClassicPathLimit, L"\\\\.\\pipe\\" + kLong},
      // The limit counts the NUL, and the short form stays below it.
      {drivePathOf(258), kClassicPathLimit, L"C:\\" + std::wstring(255, L'd')},
      {drivePathOf(259), kClassicPathLimit, L"\\\\?\\C:\\" + std::wstring(256, L'd')},
      {drivePathOf(246), kDirectoryPathLimit, L"C:\\" + std::wstring(243, L'd')},
      {drivePathOf(247), kDirectoryPathLimit, L"\\\\?\\C:\\" + std::wstring(244, L'd')},
      // The length that counts is the absolute one.
      {std::string(250, 'r'), kClassicPathLimit, std::wstring(250, L'r')},
      {std::string(251, 'r'), kClassicPathLimit, L"\\\\?\\C:\\work\\" + std::wstring(251, L'r')},
      {"C:\\\xC3\xA9" + kLong8, kClassicPathLimit, L"\\\\?\\C:\\\u00e9" + kLong},
  };
  for (const Case& c : cases) {
    WideText out;
    ASSERT_TRUE(buildSystemPath(c.path.c_str(), c.limit, fakeFullPath, &out)) << c.path;
    EXPECT_EQ(text(out), c.expected) << c.path;
  }
}

TEST(SystemPath, WhatCannotBeBuiltFailsWithAReason) {
  struct Case {
    std::string path;
    int reason;
  };
  // 0xC3 opens a two-byte character whose second byte is absent. The last path has 40003 units,
  // 40007 with its prefix, and so goes beyond the 32767 that longFormOf allows.
  const Case cases[] = {
      {"", ENOENT},
      {"C:\\\xFF", EINVAL},  // not UTF-8
      {"C:\\\xC3", EINVAL},  // cut inside a character
      {"C:\\" + std::string(40000, 'x'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    WideText out;
    // errno keeps its value until something sets it, so without this a case could pass on the
    // reason left by the one before.
    errno = 0;
    EXPECT_FALSE(buildSystemPath(c.path.c_str(), kClassicPathLimit, fakeFullPath, &out))
        << c.path.size();
    EXPECT_EQ(errno, c.reason) << c.path.size();
  }
}

TEST(SystemPath, JoinedNamesLoseTrailingDotsAndSpaces) {
  struct Case {
    const wchar_t* directory;
    const char* name;
    const wchar_t* expected;  // null: refused
  };
  // Trimming comes before the name check, so "." and ".." end up empty and are refused, while a
  // leading space stays. The lone 0xFF passes the name check and is refused by the conversion.
  const Case cases[] = {
      {L"C:\\work", "file", L"C:\\work\\file"},
      {L"C:\\work", "dot.", L"C:\\work\\dot"},
      {L"C:\\work", "a ", L"C:\\work\\a"},
      {L"C:\\work", "x. .. ", L"C:\\work\\x"},
      {L"C:\\work", " lead.ext", L"C:\\work\\ lead.ext"},
      {L"C:\\work", "\xC3\xA9t\xC3\xA9.", L"C:\\work\\\u00e9t\u00e9"},
      {L"C:\\", "file", L"C:\\file"},
      {L"\\\\?\\C:\\work", "dot.", L"\\\\?\\C:\\work\\dot"},
      // Nothing left, more than one name, or a stream: refused.
      {L"C:\\work", "", nullptr},
      {L"C:\\work", ".", nullptr},
      {L"C:\\work", "..", nullptr},
      {L"C:\\work", "...", nullptr},
      {L"C:\\work", " ", nullptr},
      {L"C:\\work", "a/b", nullptr},
      {L"C:\\work", "a\\b", nullptr},
      {L"C:\\work", "a:b", nullptr},
      {L"C:\\work", "\xFF", nullptr},
  };
  for (const Case& c : cases) {
    WideText directory;
    ASSERT_TRUE(directory.assign(c.directory, std::wcslen(c.directory)));
    WideText out;
    errno = 0;
    bool joined = joinName(directory, c.name, &out);
    EXPECT_EQ(joined, c.expected != nullptr) << c.name;
    if (joined) {
      EXPECT_EQ(text(out), c.expected) << c.name;
    } else {
      EXPECT_EQ(errno, EINVAL) << c.name;
    }
  }
}

TEST(SystemPath, JoinedPathsTakeTheLongFormWhenLongOrAskedTo) {
  struct Case {
    std::wstring path;
    bool longForm;
    std::wstring expected;
  };
  // The reserved names are short, so only `longForm` brings the prefix there; the last row shows
  // that a path already in the long form does not get it twice.
  const Case cases[] = {
      {L"C:\\work\\file", false, L"C:\\work\\file"},
      {L"C:\\work\\nul", true, L"\\\\?\\C:\\work\\nul"},
      {L"\\\\server\\share\\nul", true, L"\\\\?\\UNC\\server\\share\\nul"},
      {L"C:\\work\\" + kLong, false, L"\\\\?\\C:\\work\\" + kLong},
      {L"\\\\?\\C:\\work\\file", false, L"\\\\?\\C:\\work\\file"},
      {L"\\\\?\\C:\\work\\nul", true, L"\\\\?\\C:\\work\\nul"},
  };
  for (const Case& c : cases) {
    WideText path;
    ASSERT_TRUE(path.assign(c.path.data(), c.path.size()));
    WideText out;
    ASSERT_TRUE(finishAbsolutePath(path, c.longForm, kClassicPathLimit, &out));
    EXPECT_EQ(text(out), c.expected);
  }
  WideText relative;
  ASSERT_TRUE(relative.assign(L"work\\nul", 8));
  WideText out;
  errno = 0;
  EXPECT_FALSE(finishAbsolutePath(relative, true, kClassicPathLimit, &out));
  EXPECT_EQ(errno, EINVAL);
}

// The system's own normalisation, under the real resolver: the long form
// names what the short form names.
TEST(SystemPath, TheSystemNormalisesBeforeTheLongForm) {
  WideText out;
  ASSERT_TRUE(systemPath(("rel/" + kLong8 + "/./x/../dot.").c_str(), kClassicPathLimit, &out));
  std::wstring made = text(out);
  ASSERT_EQ(made.compare(0, 4, L"\\\\?\\"), 0);
  // Behind the four units of the prefix a drive path must follow, so the test has to run in a
  // directory on a lettered drive, not on a network share.
  EXPECT_EQ(kindOfPath(made.c_str() + 4), PathKind::kDriveAbsolute);
  std::wstring tail = L"\\rel\\" + kLong + L"\\dot";
  ASSERT_GT(made.size(), tail.size());
  EXPECT_EQ(made.substr(made.size() - tail.size()), tail);
  EXPECT_EQ(made.find(L'/'), std::wstring::npos);

  // The short path comes back with its "/" and "." intact, provided the current directory is
  // itself short enough for the absolute path to stay below the limit.
  ASSERT_TRUE(systemPath("rel/./dot.", kClassicPathLimit, &out));
  EXPECT_EQ(text(out), L"rel/./dot.");  // short: left to the system
}

}  // namespace
}  // namespace vorn
