/* Start-up to the first reply: starts a server (the rest of the command
 * line, in the current folder and environment) and asks it for a reply,
 * again and again, until one comes; prints the milliseconds from just
 * before the start to the first byte of that reply, ends the server with
 * SIGTERM and waits for its port to close. Repeats N times.
 *
 *   ilk_yanit PORT N PROGRAM [ARG...]
 *
 * Written in C so that the measurement costs what the server's start costs,
 * not what starting a process from Python costs (some milliseconds). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double simdi_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* 1 if a server on the port answered with an HTTP status line. */
static int yanit_geldi(int port) {
  static const char istek[] =
      "OPTIONS /saglik HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  char b[9];
  int geldi = s >= 0 && connect(s, (struct sockaddr*)&a, sizeof a) == 0 &&
              write(s, istek, sizeof istek - 1) == (ssize_t)(sizeof istek - 1) &&
              recv(s, b, sizeof b, MSG_WAITALL) == (ssize_t)sizeof b &&
              memcmp(b, "HTTP/1.1 ", 9) == 0;
  if (s >= 0) close(s);
  return geldi;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s PORT N PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  const int port = atoi(argv[1]), n = atoi(argv[2]);
  for (int i = 0; i < n; i++) {
    const double bas = simdi_ms();
    pid_t p;
    if (posix_spawnp(&p, argv[3], NULL, NULL, argv + 3, environ) != 0) {
      perror(argv[3]);
      return 1;
    }
    /* A refused connection costs some microseconds; asking every 50 us
     * adds at most that much to the figure. */
    while (!yanit_geldi(port)) {
      if (waitpid(p, NULL, WNOHANG) == p) {
        fprintf(stderr, "%s ended before it answered\n", argv[3]);
        return 1;
      }
      usleep(50);
    }
    printf("%.3f\n", simdi_ms() - bas);
    fflush(stdout);
    kill(p, SIGTERM);
    waitpid(p, NULL, 0);
    while (yanit_geldi(port)) usleep(1000);
  }
  return 0;
}
