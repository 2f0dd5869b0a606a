// Starting the programs a benchmark compares, and the private X server it runs them on when no
// display is given.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

inline pid_t Spawn(std::vector<std::string> args, const posix_spawn_file_actions_t *actions = nullptr)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(2);
    }
    return pid;
}

// An Xvfb on a display it picks itself, so that runs side by side do not collide; returns its
// name and leaves the server's process in server.
inline std::string StartXvfb(pid_t &server)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(2);
    // Looking for a free display, Xvfb reports every one in use on its way, two lines each.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    server = Spawn(
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        &quiet);
    posix_spawn_file_actions_destroy(&quiet);
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0) {
        std::fprintf(stderr, "Xvfb started no display\n");
        std::exit(2);
    }
    return std::string(":") + std::to_string(std::atoi(number));
}
