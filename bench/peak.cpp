// bench_peak: runs a command and prints its own peak resident size after its output, as
// "peak_rss_kib=N" (the child's ru_maxrss of wait4).
//
//   bench_peak PROGRAM [ARGS...]
//
// A process's ru_maxrss holds the resident size of the process image it replaced at exec, too:
// a program started straight from the benchmark's Python (fork or vfork, then exec) reports
// at least the Python's size. Started from this small program instead, the figure is the
// program's own (this one's few hundred KiB aside). The exit status is the program's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_peak PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("wait4");
        return 1;
    }
    std::fflush(stdout);
    std::printf("peak_rss_kib=%ld\n", usage.ru_maxrss);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
