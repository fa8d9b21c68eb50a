// A class with named fields for a plain record of the library, shared by the files that bind
// parameter and result records.
#ifndef LP_PYTHON_RECORD_CLASS_H
#define LP_PYTHON_RECORD_CLASS_H

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common.h"

namespace lp_py {

// What a field takes, as the error of a wrong value says it.
template <typename D>
inline std::string expected() {
    if constexpr (std::is_same_v<D, bool>) {
        return "True or False";
    } else if constexpr (std::is_integral_v<D>) {
        return "an integer of " + std::to_string(8 * sizeof(D)) + " bits";
    } else if constexpr (std::is_floating_point_v<D>) {
        return "a number";
    } else {
        return "a " + py::str(py::type::of<D>().attr("__name__")).cast<std::string>() +
               " or a tuple of its fields";
    }
}

// A class with named fields, a constructor taking them positionally or by name, a repr and
// pickling (Dask ships parameters and results between processes).
template <typename T>
class Record {
  public:
    Record(py::module_& m, const char* name, const char* doc)
        : cls_(m, name, doc), names_(std::make_shared<std::vector<std::string>>()) {}

    // As def_readwrite (nested records are returned by reference), but a value of the wrong
    // type is refused naming the field, in the constructor as in an assignment.
    template <typename D>
    Record& field(const char* name, D T::*member) {
        py::cpp_function get([member](const T& t) -> const D& { return t.*member; },
                             py::is_method(cls_));
        cls_.def_property(
            name, get,
            [member, name](T& t, const py::handle& v) {
                t.*member = castArg<D>(v, name, expected<D>().c_str());
            },
            py::return_value_policy::reference_internal);
        names_->push_back(name);
        return *this;
    }
    // Fixed-size arrays of doubles, as numpy arrays (copies).
    template <size_t N>
    Record& arrayField(const char* name, double (T::*member)[N]) {
        cls_.def_property(
            name,
            [member](const T& t) {
                return py::array_t<double>({static_cast<py::ssize_t>(N)}, &(t.*member)[0]);
            },
            [member, name](T& t, const py::handle& v) {
                auto a =
                    doubles(v, name, ("an array of " + std::to_string(N) + " numbers").c_str());
                if (a.size() != static_cast<py::ssize_t>(N))
                    throw py::value_error(std::string(name) + ": expected " + std::to_string(N) +
                                          " values");
                std::copy(a.data(), a.data() + N, &(t.*member)[0]);
            });
        names_->push_back(name);
        return *this;
    }
    // A vector of plain records, as a structured numpy array (a copy).
    template <typename E>
    Record& recordsField(const char* name, std::vector<E> T::*member) {
        cls_.def_property(
            name, [member](const T& t) { return recordArray(t.*member); },
            [member, name](T& t, const py::handle& v) { t.*member = recordVector<E>(v, name); });
        names_->push_back(name);
        return *this;
    }
    template <typename F>
    Record& property(const char* name, F get, void (*set)(T&, const py::handle&)) {
        cls_.def_property(name, get, set);
        names_->push_back(name);
        return *this;
    }
    py::class_<T>& done() {
        auto names = names_;
        cls_.def(
            py::init([names](const py::args& args, const py::kwargs& kwargs) {
                if (args.size() > names->size())
                    throw py::type_error("too many arguments: the record has " +
                                         std::to_string(names->size()) + " fields");
                T t{};
                py::object self = py::cast(&t, py::return_value_policy::reference);
                // One tuple stands for the fields: SKrNLRangeD((0, 1)) and implicit conversion.
                if (args.size() == 1 && names->size() > 1 && py::isinstance<py::tuple>(args[0])) {
                    auto t1 = args[0].cast<py::tuple>();
                    if (t1.size() > names->size())
                        throw py::type_error("too many values for the record");
                    for (size_t i = 0; i < t1.size(); ++i)
                        py::setattr(self, (*names)[i].c_str(), t1[i]);
                    return t;
                }
                for (size_t i = 0; i < args.size(); ++i)
                    py::setattr(self, (*names)[i].c_str(), args[i]);
                for (const auto& kv : kwargs) {
                    const auto key = kv.first.cast<std::string>();
                    if (std::find(names->begin(), names->end(), key) == names->end())
                        throw py::type_error("unknown field '" + key + "'");
                    py::setattr(self, key.c_str(), kv.second);
                }
                return t;
            }),
            "Fields positionally in declaration order or by name; the others are zero.");
        cls_.def("__repr__", [names](const py::object& self) {
            std::ostringstream os;
            os << py::str(py::type::of(self).attr("__name__")).cast<std::string>() << "(";
            for (size_t i = 0; i < names->size(); ++i)
                os << (i ? ", " : "") << (*names)[i] << "="
                   << py::repr(self.attr((*names)[i].c_str())).cast<std::string>();
            os << ")";
            return os.str();
        });
        cls_.def(py::pickle(
            [names](const py::object& self) {
                py::tuple state(names->size());
                for (size_t i = 0; i < names->size(); ++i)
                    state[i] = self.attr((*names)[i].c_str());
                return state;
            },
            [names](const py::tuple& state) {
                T t{};
                py::object self = py::cast(&t, py::return_value_policy::reference);
                for (size_t i = 0; i < names->size() && i < state.size(); ++i)
                    py::setattr(self, (*names)[i].c_str(), state[i]);
                return t;
            }));
        py::implicitly_convertible<py::tuple, T>();
        cls_.def_property_readonly_static("_fields", [names](const py::object&) { return *names; });
        return cls_;
    }

  private:
    py::class_<T> cls_;
    std::shared_ptr<std::vector<std::string>> names_;
};

}  // namespace lp_py

#endif  // LP_PYTHON_RECORD_CLASS_H
