// Reads a JSON list of URL texts on standard input and prints, as one JSON list,
// how Node's own URL parser reads each of them (parsed without a base URL).
import { stdin, stdout } from 'node:process';

let text = '';
stdin.setEncoding('utf8');
for await (const chunk of stdin) text += chunk;

const results = JSON.parse(text).map((input) => {
  let url;
  try {
    url = new URL(input);
  } catch {
    return { input, failure: true };
  }
  const { href, protocol, username, password, host, hostname, port, pathname, search, hash, origin } = url;
  return { input, href, protocol, username, password, host, hostname, port, pathname, search, hash, origin };
});
stdout.write(JSON.stringify(results) + '\n');
