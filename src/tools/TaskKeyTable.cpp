// Prints the task file's key table, one key a line, for the manual page of
// the task file: section, key, the name --set knows it by, kind, default
// value, and whether the key is written only when set; separated by TAB.
#include "task/TaskFile.h"

#include <iostream>

int main() {
    using linkvane::TTaskKeyKind;
    for (const linkvane::TTaskKey& key : linkvane::TaskKeys()) {
        const char* kind = "";
        std::string value = key.DefaultText;
        switch (key.Kind) {
        case TTaskKeyKind::Text:
            kind = "text";
            break;
        case TTaskKeyKind::Integer:
            kind = "integer";
            value = std::to_string(key.DefaultValue);
            break;
        case TTaskKeyKind::OneBased:
            kind = "number";
            value = std::to_string(key.DefaultValue);
            break;
        case TTaskKeyKind::YesNo:
            kind = "YES or NO";
            break;
        }
        std::cout << key.Section << '\t' << key.Key << '\t' << key.QualifiedName() << '\t' << kind
                  << '\t' << value << '\t' << (key.WrittenWhenSet ? "yes" : "no") << '\n';
    }
    return 0;
}
