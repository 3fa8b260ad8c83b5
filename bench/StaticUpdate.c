/* The update exchange as a small C program would make it, linked statically:
 * the yardstick for the headless command's start and run (bench/
 * update_vs_static_c.sh). It reads the settings file, takes this machine's
 * name, sends the same request over loopback, reads the reply to its end and
 * prints the code in its title.
 *
 *   static-update HOST PORT ADDRESS
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static void setting(const char* text, const char* key, char* value, size_t size) {
  const char* found = strstr(text, key);
  value[0] = '\0';
  if (found == NULL) return;
  found += strlen(key);
  while (*found == ' ') ++found;
  size_t length = strcspn(found, "\r\n");
  if (length >= size) length = size - 1;
  memcpy(value, found, length);
  value[length] = '\0';
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  char settings[4096];
  FILE* file = fopen("morvath.ini", "rb");
  if (file == NULL) return 1;
  const size_t read_bytes = fread(settings, 1, sizeof settings - 1, file);
  fclose(file);
  settings[read_bytes] = '\0';
  char user[256], password[256], host_name[256];
  setting(settings, "username:", user, sizeof user);
  setting(settings, "password:", password, sizeof password);
  if (gethostname(host_name, sizeof host_name) != 0) return 1;

  struct sockaddr_in server = {0};
  server.sin_family = AF_INET;
  server.sin_port = htons((unsigned short)atoi(argv[2]));
  if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) return 1;
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0 || connect(s, (struct sockaddr*)&server, sizeof server) != 0) return 1;
  char request[1024];
  const int length = snprintf(request, sizeof request,
                              "GET /cgi-bin/cgi_updateip.exe?username=%s&password=%s"
                              "&ipaddress=%s HTTP/1.0\r\n\r\n",
                              user, password, argv[3]);
  for (int sent = 0; sent < length;) {
    const ssize_t n = send(s, request + sent, (size_t)(length - sent), 0);
    if (n <= 0) return 1;
    sent += (int)n;
  }
  char reply[5121];
  size_t got = 0;
  for (;;) {
    const ssize_t n = recv(s, reply + got, sizeof reply - 1 - got, 0);
    if (n <= 0) break;
    got += (size_t)n;
    if (got == sizeof reply - 1) break;
  }
  close(s);
  reply[got] = '\0';
  const char* title = strstr(reply, "<TITLE>");
  printf("Running at: %s (%s)\nServer returned %d\n", host_name, argv[3],
         title ? atoi(title + 7) : 0);
  return 0;
}
