/*
 * Splits the words of a command into options with a value, a help mark and operands, in one pass
 * from left to right. Flags without a value have to be taken out by TakeFlag first, because
 * ParseOptions reports an option outside `with_value`, other than help, as unknown. After a
 * failure the Options may still hold what came before the faulty word.
 */
#include "publish/options.h"

#include <utility>

namespace tarvolen::publish {

// The pointer leads into `values`, so it lasts only as long as that map entry.
const std::string* Options::Find(const std::string& option) const {
  auto it = values.find(option);
  return it == values.end() ? nullptr : &it->second;
}

bool ParseOptions(const std::vector<std::string>& arguments,
                  const std::set<std::string>& with_value, Options* options,
                  std::string* error) {
  bool options_end = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty word are operands too.
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      options->operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      options->help = true;
      continue;
    }
    std::string name = argument;
    std::string value;
    bool has_value = false;
    size_t equals = argument.find('=');
    if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      has_value = true;
    }
    if (with_value.count(name) == 0) {
      *error = "unknown option " + name;
      return false;
    }
    if (!has_value) {
      if (i + 1 == arguments.size()) {
        *error = "option " + name + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like: "--name --out" makes "--out" the name.
      value = arguments[++i];
    }
    if (!options->values.emplace(name, value).second) {
      *error = "option " + name + " is given twice";
      return false;
    }
  }
  return true;
}

bool TakeFlag(std::vector<std::string>* arguments,
              const std::set<std::string>& with_value, const char* flag) {
  bool found = false;
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments->size(); ++i) {
    const std::string& argument = (*arguments)[i];
    if (argument == "--") {
      rest.insert(rest.end(), arguments->begin() + i, arguments->end());
      break;
    }
    if (argument == flag) {
      found = true;
      continue;
    }
    rest.push_back(argument);
    // The value is copied without a look at it, so "--name --replace" keeps "--replace" as a name.
    if (with_value.count(argument) != 0 && i + 1 < arguments->size()) {
      rest.push_back((*arguments)[++i]);
    }
  }
  *arguments = std::move(rest);
  return found;
}

}  // namespace tarvolen::publish
