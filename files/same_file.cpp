#include "same_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace files {
namespace {

namespace fs = std::filesystem;

struct Identity {
    bool exists = false;
    bool device = false;  // a character device
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;  // for a file yet to be made: where it will be made
};

// Where path will be made: its directory resolved (links and all), then the
// name. A dangling link is followed to the name it points to.
std::string futureName(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    std::error_code ec;
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    const fs::path resolved = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    return ((ec ? dir : resolved) / path.filename()).lexically_normal().string();
}

Identity identify(const std::string& path) {
    Identity id;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = S_ISCHR(st.st_mode);
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    } else {
        id.name = futureName(path);
    }
    return id;
}

bool same(const Identity& a, const Identity& b) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.dev == b.dev && a.ino == b.ino : a.name == b.name;
}

}  // namespace

bool checkDistinct(const std::vector<NamedFile>& files, std::string& error) {
    std::vector<Identity> ids;
    ids.reserve(files.size());
    for (const NamedFile& f : files) ids.push_back(identify(f.path));
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = 0; j < files.size(); ++j) {
            if (i == j || !files[i].output || (j < i && files[j].output)) continue;  // each pair once, output first
            if (!same(ids[i], ids[j]) || ids[i].device) continue;
            error = files[i].what + ": " + files[i].path + ": the same file as " + files[j].what + " (" + files[j].path +
                    ")";
            return false;
        }
    }
    return true;
}

}  // namespace files
