// Holds a umockdev testbed for other processes and changes it on request, as hardware would:
//   live_testbed MACHINE.umockdev
// prints the testbed's directory (what UMOCKDEV_DIR must name), then reads one command a line:
//   set SYSPATH ATTRIBUTE VALUE   writes the attribute (VALUE is the rest of the line)
//   add FILE                      adds the devices FILE describes, each with an "add" event
//   remove SYSPATH                a "remove" event for the device, which then goes
// and answers each with "ok" or "error: why". The testbed goes when stdin ends.
#include <umockdev.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool addDescription(UMockdevTestbed* bed, const std::string& description, std::string& why)
{
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed, description.c_str(), &error)) {
        why = error != nullptr ? error->message : "cannot add";
        g_clear_error(&error);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: live_testbed MACHINE.umockdev\n";
        return 2;
    }
    UMockdevTestbed* bed = umockdev_testbed_new();
    std::string why;
    if (!addDescription(bed, readFile(argv[1]), why)) {
        std::cerr << "live_testbed: " << why << "\n";
        g_object_unref(bed);
        return 1;
    }
    std::cout << umockdev_testbed_get_root_dir(bed) << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "set") {
            std::string syspath;
            std::string attribute;
            words >> syspath >> attribute;
            std::string value;
            std::getline(words >> std::ws, value);
            umockdev_testbed_set_attribute(
                bed, syspath.c_str(), attribute.c_str(), (value + "\n").c_str());
            std::cout << "ok" << std::endl;
        } else if (command == "add") {
            std::string file;
            words >> file;
            const std::string description = readFile(file);
            if (!addDescription(bed, description, why)) {
                std::cout << "error: " << why << std::endl;
                continue;
            }
            std::istringstream lines(description);
            for (std::string l; std::getline(lines, l);) {
                if (l.rfind("P: ", 0) == 0)
                    umockdev_testbed_uevent(bed, ("/sys" + l.substr(3)).c_str(), "add");
            }
            std::cout << "ok" << std::endl;
        } else if (command == "remove") {
            std::string syspath;
            words >> syspath;
            umockdev_testbed_uevent(bed, syspath.c_str(), "remove");
            umockdev_testbed_remove_device(bed, syspath.c_str());
            std::cout << "ok" << std::endl;
        } else {
            std::cout << "error: unknown command" << std::endl;
        }
    }
    g_object_unref(bed);
    return 0;
}
