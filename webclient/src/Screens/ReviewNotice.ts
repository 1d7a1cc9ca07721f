/// <reference path="../Controls/Button.ts" />
/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/Label.ts" />
namespace Marrowlume {
    // Above the installed games: how many found games are not defined yet, and the way to define them all.
    export class ReviewNotice extends Container {
        readonly reviewClicked = new Event0();

        constructor(count: number) {
            super();
            this.setTextAlignment("center");
            this.setMargin("0 auto 10px auto");
            const text = new Label("div");
            text.show("inline");
            text.setText((count === 1 ? "1 game found that is" : count + " games found that are") + " not defined yet: ");
            const review = new Button();
            review.setText("Review");
            review.setMargin("0 0 0 6px");
            review.clicked.subscribe(() => this.reviewClicked.raise());
            this.appendChild(text);
            this.appendChild(review);
        }
    }
}
