#pragma once
// The demo's package signer: a fixed Ed25519 key that exists only in the demo, so that the demo
// runs with package verification on. Its public key is installed in the demo's signer folder;
// the demo packages are signed with it.

#include "utils/ed25519.h"

#include <filesystem>

namespace ondrel::emulator {

Ed25519Key demo_signer_key();

// Signs every package in `package_folder` that has no signature yet, and puts the demo signer's
// public key into `signers_folder` as "demo-signer.pem" unless a file of that name is there.
void sign_demo_packages(const std::filesystem::path& package_folder, const std::filesystem::path& signers_folder);

}  // namespace ondrel::emulator
