// A private XDG_RUNTIME_DIR for the length of a benchmark run that has none, as outside a login
// session (a root shell, a container): Qt would otherwise warn of it on every start.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class PrivateRuntimeDir
{
public:
    PrivateRuntimeDir()
    {
        if (std::getenv("XDG_RUNTIME_DIR") != nullptr)
            return;
        // mkdtemp makes it 0700, as the toolkit requires of a runtime folder.
        std::string name = (std::filesystem::temp_directory_path() / "kelvorn-bench-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            return;
        }
        Path = name;
        setenv("XDG_RUNTIME_DIR", Path.c_str(), 1);
    }
    ~PrivateRuntimeDir()
    {
        if (Path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
        unsetenv("XDG_RUNTIME_DIR");
    }
    PrivateRuntimeDir(const PrivateRuntimeDir &) = delete;
    PrivateRuntimeDir &operator=(const PrivateRuntimeDir &) = delete;

private:
    std::string Path;
};
