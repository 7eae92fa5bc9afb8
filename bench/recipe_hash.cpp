// recipe_hash FILE: reads a recipe file as the write commands do, decodes it,
// and writes its canonical form, a line feed, its content hash and a line feed.
// bench/recipe_vs_jq.sh times this whole process against `jq -cS .`.
#include <string>

#include "base/heap.h"
#include "base/sink.h"
#include "tovo/cli/input.h"
#include "tovo/recipe/recipe.h"

int main(int argc, char** argv) {
  base::TuneHeap();  // as tovo's entry does
  base::FdSink out(1), err(2);
  if (argc != 2) {
    err.Write("usage: recipe_hash FILE\n");
    return 2;
  }
  auto doc = tovo::cli::RecipeInput(argv[1]);
  if (!doc) {
    err.Write(doc.error().text + "\n");
    return 1;
  }
  auto form = tovo::recipe::Canonical(*doc);
  if (!form) {
    err.Write(form.error().text + "\n");
    return 1;
  }
  form->bytes.push_back('\n');
  form->bytes += form->hash;
  form->bytes.push_back('\n');
  return out.Write(form->bytes) ? 0 : 1;
}
