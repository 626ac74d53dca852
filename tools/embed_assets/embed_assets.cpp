// Build-time tool: compresses a page build (ui/dist) with brotli and writes a C++ source holding
// the file table, the recorded script hashes and the content security policy, so that the program
// serves its page from memory and never reads it from disk. It embeds exactly the files the build
// listed in DIR/page-files.txt, one path relative to DIR a line.
//
//   embed_assets --dist DIR --bridge FILE --connect-origin ORIGIN (four times, in policy order)
//                --output FILE.cpp [--function NAME]

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path dist;
    fs::path bridge;
    std::vector<std::string> connect_origins;
    fs::path output;
    std::string function = "embedded_assets";
};

struct PageFile {
    std::string key; // "/index.html", "/assets/index-0a1b2c3d.js"
    std::string raw;
    std::string brotli;
};

[[noreturn]] void fail(const std::string& message)
{
    std::cerr << "embed_assets: " << message << '\n';
    std::exit(1);
}

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        std::string value = argv[++i];
        if (flag == "--dist")
            options.dist = value;
        else if (flag == "--bridge")
            options.bridge = value;
        else if (flag == "--connect-origin")
            options.connect_origins.push_back(value);
        else if (flag == "--output")
            options.output = value;
        else if (flag == "--function")
            options.function = value;
        else
            return std::nullopt;
    }
    if (options.dist.empty() || options.bridge.empty() || options.output.empty()
        || options.connect_origins.size() != 4)
        return std::nullopt;
    return options;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string brotli_compress(const std::string& raw)
{
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
    size_t out_size = out.size();
    auto* in = reinterpret_cast<const uint8_t*>(raw.data());
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(), in,
            &out_size, reinterpret_cast<uint8_t*>(out.data())))
        fail("brotli could not compress a file");
    out.resize(out_size);
    return out;
}

// The policy's hash-source form: 'sha256-' + base64 of the SHA-256 of the bytes + '.
std::string sha256_source(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

// The files the build listed, each a plain path inside the folder.
std::vector<std::string> listed_files(const fs::path& dist)
{
    std::istringstream lines(read_file(dist / "page-files.txt"));
    std::vector<std::string> listed;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        fs::path relative(line);
        bool plain = relative.is_relative() && !line.starts_with('/')
            && std::none_of(relative.begin(), relative.end(),
                [](const fs::path& part) { return part == ".." || part == "."; });
        if (!plain)
            fail("page-files.txt lists a path outside the page: " + line);
        listed.push_back(line);
    }
    return listed;
}

std::vector<PageFile> read_page(const fs::path& dist)
{
    std::error_code error;
    if (!fs::is_directory(dist, error))
        fail(dist.string() + " is not a directory");
    std::vector<PageFile> files;
    for (const auto& listed : listed_files(dist)) {
        if (!fs::is_regular_file(dist / listed, error))
            fail("page-files.txt lists " + listed + ", which the build did not make");
        PageFile file;
        file.key = "/" + listed;
        file.raw = read_file(dist / listed);
        file.brotli = brotli_compress(file.raw);
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

bool ends_with(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size()
        && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string content_security_policy(const std::string& bridge_hash, const std::vector<std::string>& origins)
{
    std::string connect = "'self' ipc: http://ipc.localhost";
    for (const auto& origin : origins)
        connect += " " + origin;
    connect += " http://127.0.0.1:* http://localhost:*";
    const std::pair<const char*, std::string> directives[] = {
        { "default-src", "'self'" },
        { "script-src", "'self' " + bridge_hash },
        { "style-src", "'self' 'unsafe-inline'" },
        // mail-image: a mail's remote images, served by the core from what it fetched.
        { "img-src", "'self' asset: http://asset.localhost https: http: data: blob: cid: mail-image:" },
        { "font-src", "'self' data:" },
        { "connect-src", connect },
        { "frame-src", "'self' about: data: blob:" },
        { "object-src", "'none'" },
        { "base-uri", "'none'" },
        { "form-action", "'none'" },
    };
    std::string policy;
    for (const auto& [name, sources] : directives) {
        if (!policy.empty())
            policy += "; ";
        policy += std::string(name) + " " + sources;
    }
    return policy;
}

// A C++ string literal of any bytes; octal escapes are at most three digits, so no escape can run
// into the character after it.
std::string literal(const std::string& bytes)
{
    std::string out = "\"";
    int column = 0;
    for (unsigned char c : bytes) {
        if (column == 40) {
            out += "\"\n    \"";
            column = 0;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\%03o", c);
        out += escaped;
        ++column;
    }
    return out + "\"";
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string generate_source(const Options& options, const std::vector<PageFile>& files,
    const std::string& policy, const std::string& bridge_hash)
{
    std::ostringstream out;
    out << "// Generated by tools/embed_assets from the page build; do not edit.\n"
        << "#include \"app/assets/embedded_assets.hpp\"\n\n"
        << "#include <array>\n\n"
        << "namespace {\n\n";
    for (size_t i = 0; i < files.size(); ++i)
        out << "// " << files[i].key << ": " << files[i].raw.size() << " bytes, " << files[i].brotli.size()
            << " compressed\n"
            << "constexpr char file_" << i << "[] = " << literal(files[i].brotli) << ";\n\n";

    out << "constexpr EmbeddedFile files[] = {\n";
    for (size_t i = 0; i < files.size(); ++i)
        out << "    { " << quoted(files[i].key) << ", { file_" << i << ", sizeof file_" << i << " - 1 } },\n";
    out << "};\n\n";

    // Every script file of the page is a hash for every page (in key order: app, composers, index,
    // updater).
    // std::array, because a page without scripts or pages would make an empty C array.
    std::vector<std::string> scripts, pages;
    for (const auto& file : files) {
        if (ends_with(file.key, ".js"))
            scripts.push_back(
                "    RecordedHash { " + quoted(sha256_source(file.raw)) + ", HashKind::Script },\n");
        if (ends_with(file.key, ".html"))
            pages.push_back("    PageHashes { " + quoted(file.key) + ", {} },\n");
    }
    out << "constexpr std::array<RecordedHash, " << scripts.size() << "> hashes_for_every_page {\n";
    for (const auto& line : scripts)
        out << line;
    out << "};\n\n";
    out << "constexpr std::array<PageHashes, " << pages.size() << "> pages {\n";
    for (const auto& line : pages)
        out << line;
    out << "};\n\n"
        << "} // namespace\n\n"
        << "const EmbeddedAssets& " << options.function << "()\n{\n"
        << "    static constexpr EmbeddedAssets assets {\n"
        << "        files,\n        hashes_for_every_page,\n        pages,\n"
        << "        " << quoted(policy) << ",\n"
        << "        " << quoted(bridge_hash) << ",\n"
        << "    };\n    return assets;\n}\n";
    return out.str();
}

void write_file(const fs::path& path, const std::string& text)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        fail("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv)
{
    auto options = parse_options(argc, argv);
    if (!options)
        fail("usage: embed_assets --dist DIR --bridge FILE --connect-origin ORIGIN (x4) --output FILE.cpp "
             "[--function NAME]");
    auto files = read_page(options->dist);
    if (files.empty())
        fail(options->dist.string() + " holds no files");
    auto bridge_hash = sha256_source(read_file(options->bridge));
    auto policy = content_security_policy(bridge_hash, options->connect_origins);
    write_file(options->output, generate_source(*options, files, policy, bridge_hash));

    size_t raw = 0, compressed = 0;
    for (const auto& file : files) {
        raw += file.raw.size();
        compressed += file.brotli.size();
    }
    std::cout << "embedded page: " << files.size() << " files, " << compressed << " bytes brotli (" << raw
              << " bytes raw)\n";
}
