#include "frame/blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/config_file.h"

namespace korrbuch::frame {
namespace {

std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> out(hex.size() / 2);
  Hex_Decode(hex.data(), hex.size(), out.data());
  return out;
}

std::uint32_t BigEndianWord(const std::string& hex16, std::size_t half) {
  return static_cast<std::uint32_t>(std::stoul(hex16.substr(half * 8, 8), nullptr, 16));
}

struct Vector {
  std::string key;  // hexadecimal key bytes
  std::string plain;
  std::string cipher;
};

// Published Blowfish test vectors (big-endian blocks).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    // Keys of 1, 7 (the length of the configuration key) and 9 bytes.
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1D2C3B4A596", "FEDCBA9876543210", "8BB77032F960629D"},
    {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
};

TEST(Blowfish, PublishedVectorsEncryptAndDecrypt) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE("key " + v.key + " plain " + v.plain);
    const std::vector<unsigned char> key = Bytes(v.key);
    BfState state;
    Bf_Init(&state, key.data(), key.size());
    std::uint32_t left = BigEndianWord(v.plain, 0);
    std::uint32_t right = BigEndianWord(v.plain, 1);
    Bf_Encrypt(state, left, right);
    EXPECT_EQ(left, BigEndianWord(v.cipher, 0));
    EXPECT_EQ(right, BigEndianWord(v.cipher, 1));
    Bf_Decrypt(state, left, right);
    EXPECT_EQ(left, BigEndianWord(v.plain, 0));
    EXPECT_EQ(right, BigEndianWord(v.plain, 1));
  }
}

TEST(Blowfish, TextKeyVectors) {
  struct TextVector {
    std::string key;
    std::string plain;
    std::string cipher;
  };
  const TextVector vectors[] = {
      {"abcdefghijklmnopqrstuvwxyz", "424C4F5746495348", "324ED0FEF413A203"},  // "BLOWFISH"
      {"Who is John Galt?", "FEDCBA9876543210", "CC91732B8022F684"},
  };
  for (const TextVector& v : vectors) {
    BfState state;
    Bf_Init(&state, reinterpret_cast<const unsigned char*>(v.key.data()), v.key.size());
    std::uint32_t left = BigEndianWord(v.plain, 0);
    std::uint32_t right = BigEndianWord(v.plain, 1);
    Bf_Encrypt(state, left, right);
    EXPECT_EQ(left, BigEndianWord(v.cipher, 0)) << v.key;
    EXPECT_EQ(right, BigEndianWord(v.cipher, 1)) << v.key;
  }
}

// The configuration values store each half-block least significant byte
// first: the published block 424C4F57 46495348 ("BLOWFISH") is the plain
// text "WOLBHSIF", and its cipher block 324ED0FE F413A203 is written
// FED04E32 03A213F4.
TEST(Blowfish, ConfigValuesUseLittleEndianHalfBlocks) {
  const std::string key = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(Cfg_Decrypt("FED04E3203A213F4", key), "WOLBHSIF");
  EXPECT_EQ(Cfg_Encrypt("WOLBHSIF", key), "FED04E3203A213F4");

  // Key 0123456789ABCDEF, plain 11..11, cipher 61F9C380 2281B096.
  const std::vector<unsigned char> raw = Bytes("0123456789ABCDEF");
  const std::string raw_key(raw.begin(), raw.end());
  EXPECT_EQ(Cfg_Decrypt("80C3F96196B08122", raw_key), std::string(8, '\x11'));
}

TEST(Blowfish, CfgEncryptDecryptRoundTrip) {
  const std::string key = "Schl7xY";
  const std::string plains[] = {
      "",
      "x",
      "scott",
      "exactly8",
      "elevenchars",       // 11 characters: two blocks, the second zero-filled
      "sixteen chars!!!",  // two full blocks, no zero byte at all
      std::string(95, 'p'),
      std::string(96, 'q'),    // the longest value a record can carry
      "p\xC3\xA4ss w;rd\xFF",  // any non-zero bytes
  };
  for (const std::string& plain : plains) {
    SCOPED_TRACE(plain);
    const std::string hex = Cfg_Encrypt(plain, key);
    const std::size_t blocks = plain.empty() ? 1 : (plain.size() + 7) / 8;
    ASSERT_EQ(hex.size(), blocks * 16);
    EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    }));
    EXPECT_EQ(Cfg_Decrypt(hex, key), plain);
    // A wrong key gives a different text.
    if (!plain.empty()) {
      EXPECT_NE(Cfg_Decrypt(hex, "Schl7xZ"), plain);
    }
  }
}

TEST(Blowfish, CfgEncryptRefusesWhatNoRecordCanCarry) {
  EXPECT_EQ(Cfg_Encrypt(std::string(97, 'a'), "Schl7xY"), "");
  EXPECT_EQ(Cfg_Encrypt(std::string("ab\0cd", 5), "Schl7xY"), "");
}

TEST(Blowfish, CfgDecryptTakesOnlyWholeBlocks) {
  const std::string key = "Schl7xY";
  const std::string hex = Cfg_Encrypt("elevenchars", key);  // 32 characters
  EXPECT_EQ(Cfg_Decrypt(hex + "ABCDEF0123", key), "elevenchars");
  EXPECT_EQ(Cfg_Decrypt(hex.substr(0, 31), key), Cfg_Decrypt(hex.substr(0, 16), key));
  EXPECT_EQ(Cfg_Decrypt(hex.substr(0, 15), key), "");
  EXPECT_EQ(Cfg_Decrypt("", key), "");
}

TEST(Blowfish, HexDecodeCountsAsDocumented) {
  unsigned char out[5] = {};
  Hex_Decode("00FFa0G1 9", 10, out);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0xFF);
  // 'a' counts 97 - 48 = 49: 16 * 49 + 0 = 784, modulo 256 = 16.
  EXPECT_EQ(out[2], 16);
  // 'G' counts 71 - 48 = 23: 16 * 23 + 1 = 369, modulo 256 = 113.
  EXPECT_EQ(out[3], 113);
  // ' ' counts 32 - 48 = -16: 16 * -16 + 9 = -247, modulo 256 = 9.
  EXPECT_EQ(out[4], 9);
}

TEST(Blowfish, StateIsWipedWhenItEnds) {
  alignas(BfState) unsigned char storage[sizeof(BfState)];
  BfState* state = std::construct_at(reinterpret_cast<BfState*>(storage));
  const unsigned char key[] = {'S', 'c', 'h', 'l', '7', 'x', 'Y'};
  Bf_Init(state, key, sizeof(key));
  EXPECT_NE(std::count(storage, storage + sizeof(storage), 0), static_cast<long>(sizeof(storage)));
  std::destroy_at(state);
  EXPECT_EQ(std::count(storage, storage + sizeof(storage), 0), static_cast<long>(sizeof(storage)));

  BfState other;
  Bf_Init(&other, key, sizeof(key));
  Bf_Wipe(&other);
  EXPECT_EQ(other.P[0], 0u);
  EXPECT_EQ(other.S[3][255], 0u);
}

}  // namespace
}  // namespace korrbuch::frame
