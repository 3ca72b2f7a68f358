// Package signatures: the Ed25519 algorithm pinned by RFC 8032's vectors and checked against an
// independent implementation (the openssl program), the discovery policy, and the signer commands.
#include "cli/cli_commands.h"
#include "upgrade/base64.h"
#include "upgrade/package_discovery.h"
#include "upgrade/package_signature.h"
#include "utils/ed25519.h"
#include "utils/hex.h"

#include "package_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace ondrel;
namespace fs = std::filesystem;

namespace {

Bytes hex(const std::string& text)
{
    return parse_hex(text).value();
}

// OpenSSL takes the 32-byte seed and derives the public half itself. It returns null on failure,
// so callers check the key before they dereference it.
Ed25519Key private_key_of(const std::string& seed)
{
    const Bytes raw = hex(seed);
    return Ed25519Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
}

Ed25519Key public_key_of(const std::string& public_hex)
{
    const Bytes raw = hex(public_hex);
    return Ed25519Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
}

// A file that cannot be opened reads as empty text, not as an error. Binary mode keeps the "\r\n"
// and raw signature bytes unchanged.
std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next call reads it. Earlier content is replaced.
void write_text(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

Bytes read_bytes(const fs::path& file)
{
    const std::string text = read_text(file);
    return Bytes(text.begin(), text.end());
}

}  // namespace

TEST(Ed25519, Rfc8032VectorsSignAndVerify)
{
    struct Vector {
        const char* secret;
        const char* public_key;
        const char* message;
        const char* signature;
    };
    // The long signatures are split into adjacent literals that the compiler joins, so a piece of
    // one or two characters still belongs to the same 128-digit value.
    const Vector vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e24"
         "655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "a"
         "eeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
         "2"
         "8dc027beceea1ec40a"},
    };
    for (const Vector& vector : vectors) {
        SCOPED_TRACE(vector.message);
        const Bytes message = hex(vector.message);
        const Ed25519Key secret = private_key_of(vector.secret);
        const Ed25519Key public_key = public_key_of(vector.public_key);
        ASSERT_TRUE(secret && public_key);
        // Ed25519 signatures are deterministic: the same key and message give the same 64 bytes,
        // so an exact comparison with the published value is possible.
        EXPECT_EQ(to_hex(ed25519_sign(*secret, message.data(), message.size())), vector.signature);
        EXPECT_TRUE(ed25519_verify(*public_key, message.data(), message.size(), hex(vector.signature)));
        Bytes forged = hex(vector.signature);
        // Flips one bit in the first half of the signature. Verification has to report false for
        // it, not throw.
        forged[10] ^= 1;
        EXPECT_FALSE(ed25519_verify(*public_key, message.data(), message.size(), forged));
    }
}

// Starts each test with one unsigned package, fwb/P3.fwb, and one trusted public key,
// publisher.pem. The matching private key stays in signer, so a test can sign the package whenever
// it needs to.
class PackageSignatures : public PackageFolderTest {
protected:
    void SetUp() override
    {
        write_package("fwb/P3.fwb", package(Json::array()));
        signer = generate_ed25519_key();
        write_ed25519_public_key(*signer, signers() / "publisher.pem");
    }
    // Creates the folder on each call, which has no effect once it exists. Because discover() goes
    // through here, removing the last key leaves an empty folder to be searched, not a missing
    // one.
    fs::path signers() const
    {
        fs::create_directories(root() / "signers");
        return root() / "signers";
    }
    fs::path package_file() const { return fwb() / "P3.fwb"; }
    // Each call reads the folders again and appends to the same log lines, so a change to a file
    // takes effect on the next call.
    FoundPackages discover() { return check_upgrade_files(fwb(), key(), log, signers()); }
    // The reason P3.fwb was left out, or "accepted".
    std::string outcome()
    {
        // With a single package on disk, the result is one accepted package or one refusal.
        // "neither" covers the rest, such as a package that was not found at all, and so cannot be
        // mistaken for a reason.
        const FoundPackages found = discover();
        if (found.packages.size() == 1) {
            return "accepted";
        }
        return found.refused.size() == 1 ? found.refused[0].reason : "neither";
    }
    // Runs the openssl program; true when it exits with 0.
    static bool openssl(const std::string& arguments)
    {
        // Both output streams are discarded, so a failed command shows up only as false.
        return std::system(("openssl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

    Ed25519Key signer;
};

TEST_F(PackageSignatures, OnlyAPackageSignedByATrustedSignerIsAccepted)
{
    EXPECT_EQ(outcome(), "signature missing");
    // The log holds the canonical path, so the expected line resolves symbolic links too; a
    // temporary folder reached through a link would otherwise differ.
    EXPECT_TRUE(logged("Package " + fs::canonical(package_file()).string() + " left out: signature missing"));

    sign_package_file(package_file(), *signer);
    EXPECT_EQ(outcome(), "accepted");
    EXPECT_TRUE(discover().verified);

    // The good text is 89 characters long: 64 signature bytes become 22 base64 groups of 4, which
    // makes 88, plus a newline. The cut positions in the cases below rely on this layout.
    const std::string good = read_text(signature_file_of(package_file()));
    struct Case {
        const char* what;
        std::string signature_text;
        const char* reason;
    };
    // A well-formed signature by a key that is not in the signers folder. The temporary key lives
    // until the end of the full expression, so it is still valid while ed25519_sign runs.
    const std::string other_signature = signature_text(ed25519_sign(*generate_ed25519_key(), nullptr, 0));
    std::string tampered = good;
    // Swaps one base64 letter for a different one, so the text still decodes to 64 bytes. The
    // refusal then comes from verification and not from the "signature malformed" check.
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
    // Blanks and line breaks are ignored wherever they stand, while another character such as "."
    // makes the text malformed. So does a wrong length: the 40 characters kept by "truncated"
    // decode to just 30 bytes.
    const std::vector<Case> cases = {
        {"tampered signature", tampered, "signature not made by a trusted signer"},
        {"another signer's", other_signature, "signature not made by a trusted signer"},
        {"truncated", good.substr(0, 40), "signature malformed"},
        {"two newlines", good + "\n", "accepted"},
        {"wrapped at 76 characters, as base64 writes it", good.substr(0, 76) + "\n" + good.substr(76), "accepted"},
        {"wrapped at 64 characters, as openssl base64 writes it", good.substr(0, 64) + "\r\n" + good.substr(64),
         "accepted"},
        {"blanks inside", good.substr(0, 10) + " \t" + good.substr(10), "accepted"},
        {"another character inside", good.substr(0, 10) + "." + good.substr(10), "signature malformed"},
        {"not base64", std::string(88, '!'), "signature malformed"},
        {"empty", "", "signature malformed"},
        {"without its newline", good.substr(0, good.size() - 1), "accepted"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        write_text(signature_file_of(package_file()), test.signature_text);
        // Compares the beginning of the outcome only, so a reason may go on with further detail.
        EXPECT_EQ(outcome().substr(0, std::string(test.reason).size()), test.reason);
    }

    // The good signature has to be put back first; otherwise the refusal could come from the last
    // case's text and not from the changed package.
    write_text(signature_file_of(package_file()), good);
    Bytes sealed = read_bytes(package_file());
    sealed.back() ^= 0x01;  // one bit of the sealed package changed after signing
    write_bytes("fwb/P3.fwb", sealed);
    // The signature covers the sealed bytes, so the change is reported as a signature failure and
    // not as a decryption or JSON error.
    EXPECT_EQ(outcome(), "signature not made by a trusted signer");
}

TEST_F(PackageSignatures, WithoutSignersPackagesAreAcceptedUnverified)
{
    fs::remove(signers() / "publisher.pem");
    // The unsigned package is accepted here, and verified stays false so that a caller can tell
    // this apart from a checked result.
    const FoundPackages found = discover();
    EXPECT_EQ(found.packages.size(), 1u);
    EXPECT_FALSE(found.verified);
}

TEST_F(PackageSignatures, AnUnreadableSignerKeyLeavesEveryPackageOutAndNamesTheFile)
{
    sign_package_file(package_file(), *signer);
    // publisher.pem is still present and the package is correctly signed by it. One unreadable key
    // beside it is enough to refuse the package, so a broken file is not silently skipped.
    write_text(signers() / "broken.pem", "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
    const std::string reason = outcome();
    EXPECT_NE(reason.find("broken.pem"), std::string::npos) << reason;
    EXPECT_NE(reason, "accepted");
    // Loading the signers directly throws, whereas discovery turns the same failure into a refusal
    // reason.
    EXPECT_THROW(load_package_signers(signers()), signer_error);
}

TEST_F(PackageSignatures, AnIndependentImplementationAgreesBothWays)
{
    if (!openssl("version")) {
        GTEST_SKIP() << "the openssl program is not installed";
    }
    const fs::path private_pem = root() / "theirs.pem";
    // Writing the public key straight into the signers folder is what makes it trusted. The
    // private key is kept outside, where the signer lookup does not read it.
    const fs::path public_pem = signers() / "theirs-public.pem";
    ASSERT_TRUE(openssl("genpkey -algorithm ed25519 -out " + private_pem.string()));
    ASSERT_TRUE(openssl("pkey -in " + private_pem.string() + " -pubout -out " + public_pem.string()));
    // Theirs signs, we verify: a raw signature turned into the .sig text.
    const fs::path raw = root() / "raw.sig";
    // Ed25519 signs the message itself and not a digest made beforehand, hence -rawin with the
    // whole package file.
    ASSERT_TRUE(openssl("pkeyutl -sign -rawin -inkey " + private_pem.string() + " -in " + package_file().string() +
                        " -out " + raw.string()));
    const std::string raw_text = read_text(raw);
    write_text(signature_file_of(package_file()), signature_text(Bytes(raw_text.begin(), raw_text.end())));
    EXPECT_EQ(outcome(), "accepted");
    // We sign with their key file, they verify.
    sign_package_file(package_file(), *read_ed25519_private_key(private_pem));
    // openssl expects the 64 raw bytes, so the base64 text of the signature file is decoded first.
    const Bytes ours = decode_base64(read_text(signature_file_of(package_file())));
    write_text(raw, std::string(ours.begin(), ours.end()));
    EXPECT_TRUE(openssl("pkeyutl -verify -pubin -rawin -inkey " + public_pem.string() + " -in " +
                        package_file().string() + " -sigfile " + raw.string()));
}

TEST_F(PackageSignatures, TheSignerCommands)
{
    std::ostringstream out;
    std::ostringstream err;
    cli::CliStreams streams{out, err};
    // Clears both streams before each command, so a check sees the last run's output alone. The
    // arguments are taken by value because "package" is inserted in front of them.
    const auto run = [&](std::vector<std::string> args) {
        out.str({});
        err.str({});
        args.insert(args.begin(), "package");
        return cli::run_cli(args, streams);
    };
    const std::string private_pem = (root() / "mine.pem").string();
    const std::string public_pem = (root() / "mine-public.pem").string();
    ASSERT_EQ(run({"keygen", private_pem, public_pem}), 0) << err.str();
    struct stat status {};
    ASSERT_EQ(::stat(private_pem.c_str(), &status), 0);
    // Masks off the file type bits and compares the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string kept = read_text(private_pem);
    EXPECT_EQ(run({"keygen", private_pem, public_pem}), 1) << "an existing key file is never overwritten";
    EXPECT_EQ(read_text(private_pem), kept);

    EXPECT_EQ(run({"verify", "--key", public_pem, package_file().string()}), 1);
    EXPECT_NE(err.str().find("signature missing"), std::string::npos) << err.str();
    ASSERT_EQ(run({"sign", "--key", private_pem, package_file().string()}), 0) << err.str();
    EXPECT_EQ(run({"verify", "--key", public_pem, package_file().string()}), 0) << err.str();
    // The package now carries a valid signature by the new key, but the signers folder still holds
    // just publisher.pem. Copying the public key there is what makes the same command succeed.
    EXPECT_EQ(run({"verify", "--signers", signers().string(), package_file().string()}), 1)
        << "signed by a key that is not among the signers";
    EXPECT_NE(err.str().find("not made by a trusted signer"), std::string::npos) << err.str();
    fs::copy_file(public_pem, signers() / "mine.pem");
    EXPECT_EQ(run({"verify", "--signers", signers().string(), package_file().string()}), 0) << err.str();
    // Exit code 2 stands for wrong usage, while 1 means that the command ran and failed.
    EXPECT_EQ(run({"verify", package_file().string()}), 2) << "verify needs --key or --signers";
    EXPECT_EQ(out.str().find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(err.str().find("PRIVATE KEY"), std::string::npos);
}
