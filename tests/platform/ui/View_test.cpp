/*
 * Unit tests of the view tree without any toolkit: z-order of subviews, moving a view to another
 * parent, ownership (a superview owns its subviews, a subview points back weakly), refusal of
 * cycles, depth-first tag search and clamping of alpha. Tree builds a fresh parent with subviews
 * tagged 1, 2, 3, and tags() reads a view's subview tags from bottom to top, so each expectation
 * is a list of tags.
 */
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <initializer_list>

using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::View;

namespace {

// A parent with subviews tagged 1, 2, 3 from bottom to top.
struct Tree {
    std::shared_ptr<View> parent = View::create({0, 0, 320, 480});
    std::shared_ptr<View> one = View::create();
    std::shared_ptr<View> two = View::create();
    std::shared_ptr<View> three = View::create();

    Tree() {
        one->setTag(1);
        two->setTag(2);
        three->setTag(3);
        // Added in this order, so one is at the bottom and three on top.
        for (const auto& view : {one, two, three}) parent->addSubview(view);
    }
};

std::vector<int> tags(const View& view) {
    std::vector<int> result;
    for (const auto& subview : view.subviews()) result.push_back(subview->tag());
    return result;
}

TEST(ViewTree, ZOrderOperations) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the case lambdas captures anything.
        void (*apply)(Tree&);
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"add puts on top", [](Tree&) {}, {1, 2, 3}},
        {"insert at 0 puts at the bottom",
         [](Tree& t) {
             auto canvas = View::create();
             canvas->setTag(9);
             t.parent->insertSubview(canvas, 0);
         },
         {9, 1, 2, 3}},
        {"insert past the end puts on top",
         [](Tree& t) {
             auto view = View::create();
             view->setTag(9);
             // An index past the end, 42 of 3, is no error; the view goes on top.
             t.parent->insertSubview(view, 42);
         },
         {1, 2, 3, 9}},
        {"inserting a subview again moves it", [](Tree& t) { t.parent->insertSubview(t.three, 0); }, {3, 1, 2}},
        {"adding a subview again moves it on top", [](Tree& t) { t.parent->addSubview(t.one); }, {2, 3, 1}},
        {"bring to front", [](Tree& t) { t.parent->bringSubviewToFront(t.one); }, {2, 3, 1}},
        {"send to back", [](Tree& t) { t.parent->sendSubviewToBack(t.three); }, {3, 1, 2}},
        {"bring a stranger to front does nothing", [](Tree& t) { t.parent->bringSubviewToFront(View::create()); },
         {1, 2, 3}},
        {"remove from superview", [](Tree& t) { t.two->removeFromSuperview(); }, {1, 3}},
    };
    for (const auto& c : cases) {
        Tree tree;
        c.apply(tree);
        EXPECT_EQ(tags(*tree.parent), c.expected) << c.what;
        // Every remaining subview must still name this parent as its superview, whatever the case
        // moved.
        for (const auto& view : tree.parent->subviews()) EXPECT_EQ(view->superview(), tree.parent) << c.what;
    }
}

TEST(ViewTree, AddingToAnotherParentLeavesTheFirst) {
    Tree tree;
    auto other = View::create();
    // A view has one superview at a time, so adding two here removes it from the first parent.
    other->addSubview(tree.two);
    EXPECT_EQ(tags(*tree.parent), (std::vector<int>{1, 3}));
    EXPECT_EQ(tree.two->superview(), other);
    ASSERT_EQ(other->subviews().size(), 1u);
}

TEST(ViewTree, SuperviewLinkIsWeak) {
    Tree tree;
    std::weak_ptr<View> watchParent = tree.parent;
    // Dropping the only strong reference frees the parent although its subviews live on, and their
    // superview() then returns null.
    tree.parent.reset();
    EXPECT_TRUE(watchParent.expired()) << "a subview must not keep its superview alive";
    EXPECT_EQ(tree.one->superview(), nullptr);

    auto child = View::create();
    std::weak_ptr<View> watchChild = child;
    auto parent = View::create();
    parent->addSubview(child);
    // The parent now holds the only reference, so removeFromSuperview frees the child.
    child.reset();
    ASSERT_FALSE(watchChild.expired()) << "a superview owns its subviews";
    watchChild.lock()->removeFromSuperview();
    EXPECT_TRUE(watchChild.expired());
}

TEST(ViewTree, RefusesCycles) {
    Tree tree;
    auto grandchild = View::create();
    tree.one->addSubview(grandchild);
    // Both calls would make the parent its own ancestor, so each is ignored and the tree stays as
    // it was.
    grandchild->addSubview(tree.parent);
    tree.parent->addSubview(tree.parent);
    EXPECT_TRUE(grandchild->subviews().empty());
    EXPECT_EQ(tree.parent->superview(), nullptr);
    EXPECT_EQ(tags(*tree.parent), (std::vector<int>{1, 2, 3}));
}

TEST(ViewTree, ViewWithTagSearchesDepthFirstFromItself) {
    Tree tree;
    auto deep = View::create();
    deep->setTag(7);
    tree.one->addSubview(deep);
    auto later = View::create();
    later->setTag(7);
    tree.three->addSubview(later);

    // Depth-first order finds deep, under one, before later, under three, though both carry tag 7.
    EXPECT_EQ(tree.parent->viewWithTag(7), deep);
    // The search begins with the view itself, so two matches its own tag.
    EXPECT_EQ(tree.two->viewWithTag(2), tree.two);
    EXPECT_EQ(tree.two->viewWithTag(7), nullptr);
    EXPECT_EQ(tree.parent->viewWithTag(3), tree.three);
}

TEST(ViewProperties, KeepWhatIsSet) {
    auto view = View::create({10, 20, 30, 40});
    EXPECT_EQ(view->frame(), (Rect{10, 20, 30, 40}));
    EXPECT_FALSE(view->isHidden());
    EXPECT_DOUBLE_EQ(view->alpha(), 1.0);

    view->setFrame({-5, 0, 100, 1});
    view->setHidden(true);
    view->setAlpha(0.66);
    view->setBackgroundColor({0, 0, 0, 1});
    EXPECT_EQ(view->frame(), (Rect{-5, 0, 100, 1}));
    EXPECT_TRUE(view->isHidden());
    EXPECT_DOUBLE_EQ(view->alpha(), 0.66);
    EXPECT_EQ(view->backgroundColor(), (Color{0, 0, 0, 1}));

    // Alpha is clamped to 0 .. 1: 1.5 gives 1 and -1 gives 0.
    view->setAlpha(1.5);
    EXPECT_DOUBLE_EQ(view->alpha(), 1.0);
    view->setAlpha(-1);
    EXPECT_DOUBLE_EQ(view->alpha(), 0.0);
}

}  // namespace
