/* The limit for a bridge that must hold a whole reply before it answers: a bare
 * store-and-forward relay. For each line on standard input it writes the line upstream;
 * when the line carries an id, it reads the reply line whole and writes it to standard
 * output. Nothing is parsed or checked.
 *
 *   bare_relay -c PROGRAM [ARG...]   the upstream is a child process (stdin/stdout)
 *   bare_relay -p SOCKET             the upstream is a Unix socket, one connection per line
 */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* A growable buffer of bytes read from one descriptor; bytes past a line stay for the next. */
struct reader {
  int fd;
  char *data;
  size_t size, capacity, begin;
};

static void die(const char *what) {
  perror(what);
  exit(1);
}

static void write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die("write");
    p += w;
    n -= (size_t)w;
  }
}

/* Reads up to and including the next line feed (or to the end of input); the line is
 * [*line, *line + *length). Returns 0 at the end of input before any byte. */
static int read_line(struct reader *r, char **line, size_t *length) {
  size_t scanned = r->begin;
  for (;;) {
    char *feed = memchr(r->data + scanned, '\n', r->size - scanned);
    if (feed != NULL) {
      *line = r->data + r->begin;
      *length = (size_t)(feed + 1 - *line);
      r->begin += *length;
      return 1;
    }
    scanned = r->size;
    if (r->begin > 0 && r->begin == r->size) {
      r->size = r->begin = scanned = 0;
    }
    if (r->capacity - r->size < 65536) {
      r->capacity = r->capacity < 65536 ? 1 << 20 : r->capacity * 2;
      r->data = realloc(r->data, r->capacity);
      if (r->data == NULL) die("realloc");
    }
    ssize_t n = read(r->fd, r->data + r->size, r->capacity - r->size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read");
    if (n == 0) {
      *line = r->data + r->begin;
      *length = r->size - r->begin;
      r->begin = r->size;
      return *length > 0;
    }
    r->size += (size_t)n;
  }
}

/* Moves unread bytes to the front, so the buffer does not grow without end. */
static void compact(struct reader *r) {
  memmove(r->data, r->data + r->begin, r->size - r->begin);
  r->size -= r->begin;
  r->begin = 0;
}

static int expects_reply(const char *line, size_t length) {
  return memmem(line, length, "\"id\"", 4) != NULL;
}

static int connect_socket(const char *path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) die("socket");
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  if (connect(fd, (struct sockaddr *)&address, sizeof address) != 0) die("connect");
  return fd;
}

int main(int argc, char **argv) {
  if (argc < 3 || (strcmp(argv[1], "-c") != 0 && strcmp(argv[1], "-p") != 0)) {
    fprintf(stderr, "usage: bare_relay -c PROGRAM [ARG...] | -p SOCKET\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int child_mode = strcmp(argv[1], "-c") == 0;
  int to_child = -1;
  struct reader upstream = {.fd = -1};
  if (child_mode) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) die("pipe");
    pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      execvp(argv[2], argv + 2);
      die("exec");
    }
    close(in[0]);
    close(out[1]);
    to_child = in[1];
    upstream.fd = out[0];
  }
  struct reader input = {.fd = 0};
  char *line;
  size_t length;
  while (read_line(&input, &line, &length)) {
    const int reply_expected = expects_reply(line, length);
    if (!child_mode) {
      upstream.fd = connect_socket(argv[2]);
      upstream.size = upstream.begin = 0;
    }
    write_all(child_mode ? to_child : upstream.fd, line, length);
    if (reply_expected || !child_mode) {
      char *reply;
      size_t reply_length;
      if (read_line(&upstream, &reply, &reply_length) && reply_expected) {
        write_all(1, reply, reply_length);
      }
      compact(&upstream);
    }
    if (!child_mode) close(upstream.fd);
    compact(&input);
  }
  return 0;
}
