/*
 * Checks the Ed25519 key type against published vectors, then the two texts built around a
 * signature: the one that is signed and the header that carries the result. Exact comparison
 * matters, since a signature verifies against the same bytes and nothing else.
 */
#include "accounts/request_signing.h"
#include "accounts/signing_key.h"

#include "platform/formats.h"

#include <gtest/gtest.h>

namespace {
// The decoded result is dereferenced without a check, so the text must be valid hex with an even
// number of digits.
QByteArray hex(const char* text) { return *hexDecode(QString::fromLatin1(text)); }
} // namespace

// RFC 8032 section 7.1, tests 1 to 3: key generation from the seed and signing.
TEST(SigningKey, MatchesTheEd25519TestVectors) {
    struct Vector {
        const char* seed;
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    const Vector vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const Vector& v : vectors) {
        const SigningKey key = SigningKey::fromSeed(hex(v.seed));
        ASSERT_TRUE(key.isValid());
        EXPECT_EQ(hexEncode(key.publicKey()), QLatin1String(v.publicKey));
        const QByteArray signature = key.sign(hex(v.message));
        // Ed25519 uses no random input when signing, so the same seed and message give the same 64
        // bytes and can be compared with a fixed text.
        EXPECT_EQ(hexEncode(signature), QLatin1String(v.signature));
        EXPECT_TRUE(SigningKey::verify(key.publicKey(), hex(v.message), signature));
        // One added byte is enough to make the signature fail.
        EXPECT_FALSE(SigningKey::verify(key.publicKey(), hex(v.message) + 'x', signature));
    }
    // A seed is exactly 32 bytes. One less or one more gives an invalid key instead of being
    // padded or cut.
    EXPECT_FALSE(SigningKey::fromSeed(QByteArray(31, 'a')).isValid());
    EXPECT_FALSE(SigningKey::fromSeed(QByteArray(33, 'a')).isValid());
}

TEST(RequestSigning, CanonicalTextHasNoTrailingLineFeed) {
    // Line feeds stand between the four parts, and the time is written in decimal.
    EXPECT_EQ(signedRequestText("KORVO-API-V1", QStringLiteral("GET"), QStringLiteral("/v1/me"), 1735689600),
              QByteArray("KORVO-API-V1\nGET\n/v1/me\n1735689600"));
}

TEST(RequestSigning, HeaderRoundTrips) {
    // These bytes tell the URL-safe alphabet from the standard one: the last byte, fe, encodes as
    // "_g", where standard Base64 writes "/g==". Seven bytes thus become ten characters.
    const QByteArray pass = QByteArray::fromHex("00ff10203040fe");
    const QByteArray signature(64, '\x7f');
    const QString header = authorizationHeaderValue(pass, 42, signature);
    EXPECT_TRUE(header.startsWith(QLatin1String("Korvo pass=AP8QIDBA_g,ts=42,sig=")));
    // Padding would put an equals sign right before the comma that ends the pass.
    EXPECT_FALSE(header.contains(QLatin1String("=,")));
    ParsedAuthorization parsed;
    ASSERT_TRUE(parseAuthorizationHeader(header, parsed));
    EXPECT_EQ(parsed.pass, pass);
    EXPECT_EQ(parsed.ts, 42);
    EXPECT_EQ(parsed.signature, signature);
    // A different scheme word is refused by the return value, without an exception.
    EXPECT_FALSE(parseAuthorizationHeader(QStringLiteral("Bearer x"), parsed));
}
