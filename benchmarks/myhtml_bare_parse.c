/* The reference for the document model's figures: MyHTML's own parse of a
 * page, nothing more. Reads FILE, builds MyHTML's tree with the settings the
 * static engine uses (one thread), prints the number of A elements and
 * exits. Time and peak memory of this whole process are the floor that
 * `linkvane-cli query FILE .A` is measured against
 * (benchmarks/compare_bare_parse.sh). */
#include <myhtml/api.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f)
        return 1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* bytes = malloc(size > 0 ? (size_t)size : 1);
    if (!bytes || fread(bytes, 1, (size_t)size, f) != (size_t)size)
        return 1;
    fclose(f);

    myhtml_t* myhtml = myhtml_create();
    myhtml_init(myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
    myhtml_tree_t* tree = myhtml_tree_create();
    myhtml_tree_init(tree, myhtml);
    myhtml_parse(tree, MyENCODING_UTF_8, bytes, (size_t)size);
    myhtml_collection_t* links = myhtml_get_nodes_by_tag_id(tree, NULL, MyHTML_TAG_A, NULL);
    printf("%zu\n", links ? links->length : 0);
    myhtml_collection_destroy(links);
    myhtml_tree_destroy(tree);
    myhtml_destroy(myhtml);
    free(bytes);
    return 0;
}
